// Movies, tracks and media in memory: what a caller builds before flattening, and what a movie
// file read back holds. Sample data stay in the movie's file and are read on request.
#include <algorithm>

#include "Internals.h"

namespace kuvo::qt {

namespace {
// Builds a movie in memory, and answers lookups on one built or read back. A movie owns its tracks
// and a track owns at most one media; both keep plain pointers up to their owner, through which a
// media reaches the file the whole movie shares. The building order is CreateMovieFile, NewTrack,
// NewMedia, BeginEdits, AddSample, then InsertMedia, which gives the track its duration. Flatten
// then writes everything to a second file and opens that. Failures come back as a status that is
// also recorded through SetMovieError.
constexpr uint32_t kReplaceExisting = 1u << 31;
constexpr int32_t kMaxTracks = 1024;
}  // namespace

// The format code is the second 32-bit value, after the size. A description shorter than 8 bytes
// gives 0.
uint32_t DescriptionFormat(const SampleDescription& description) {
    return description.size() >= 8 ? ReadU32(description.data() + 4) : 0;
}

// ---- Media ----------------------------------------------------------------------------------

Status Media::BeginEdits() {
    if (!IsStarted()) return SetMovieError(kNotStartedErr);
    editing_ = true;
    return SetMovieError(kNoErr);
}

// Only shuts the gate that AddSample tests; samples already added stay, and a call without
// BeginEdits also succeeds.
Status Media::EndEdits() {
    editing_ = false;
    return SetMovieError(kNoErr);
}

Status Media::AddSample(const void* data, uint32_t size, uint32_t duration,
                        const SampleDescription& description, int64_t* sampleTime) {
    if (!IsStarted()) return SetMovieError(kNotStartedErr);
    // Sixteen bytes is the least a description may have, since WriteSampleTable touches bytes 14
    // and 15 and the reader refuses shorter entries. Null data is accepted for an empty sample.
    if (!editing_ || (size && !data) || description.size() < 16) return SetMovieError(kParamErr);
    DataFile* file = track_->movie_->file_.get();
    if (!file || !file->IsOpen()) return SetMovieError(kFileNotOpenErr);
    // Descriptions are compared byte for byte, so samples with equal ones share a single table
    // entry and store only its index.
    uint32_t index = 0;
    while (index < descriptions_.size() && descriptions_[index] != description) ++index;
    if (index == descriptions_.size()) descriptions_.push_back(description);
    Sample sample{0, size, duration, index, duration_};
    // The bytes go to the file before the sample is listed, so a failed append leaves samples_ and
    // duration_ as they were.
    Status r = file->Append(data, size, &sample.offset);
    if (r != kNoErr) return SetMovieError(r);
    samples_.push_back(sample);
    if (sampleTime) *sampleTime = duration_;
    // The next sample starts where this one ends. That keeps the start times in ascending order,
    // which the binary search in GetSample depends on.
    duration_ += duration;
    return SetMovieError(kNoErr);
}

int64_t Media::FirstInterestingTime() const { return samples_.empty() ? -1 : samples_.front().time; }

Status Media::GetSampleByIndex(size_t index, std::vector<uint8_t>* data, SampleDescription* description,
                               uint32_t* duration) const {
    if (!IsStarted()) return SetMovieError(kNotStartedErr);
    if (index >= samples_.size()) return SetMovieError(kNoSampleErr);
    const Sample& s = samples_[index];
    // With a null data pointer the file is not touched, so the description and duration can be had
    // without it.
    if (data) {
        DataFile* file = track_->movie_->file_.get();
        if (!file) return SetMovieError(kFileNotOpenErr);
        try {
            // The size may come from a file that was read in, so a failed allocation is turned
            // into a status here.
            data->resize(s.size);
        } catch (const std::bad_alloc&) {
            return SetMovieError(kMemFullErr);
        }
        Status r = file->Read(s.offset, data->data(), s.size);
        if (r != kNoErr) return SetMovieError(r);
    }
    if (description) *description = descriptions_[s.description];
    if (duration) *duration = s.duration;
    return SetMovieError(kNoErr);
}

Status Media::GetSample(int64_t time, std::vector<uint8_t>* data, SampleDescription* description,
                        uint32_t* duration) const {
    // The last sample that starts at or before the time and lasts past it.
    auto it = std::upper_bound(samples_.begin(), samples_.end(), time,
                               [](int64_t t, const Sample& s) { return t < s.time; });
    // upper_bound gives the first sample starting after the time, so the one before it is the
    // candidate. With samples of duration 10 at 0, 10 and 20, time 15 finds the one at 20 and
    // steps back to 10; a time before the first start has no candidate.
    if (it == samples_.begin()) return SetMovieError(kNoSampleErr);
    --it;
    // The end is exclusive: in that example time 30 has no sample. A sample of duration 0 matches
    // only its exact start.
    if (time >= it->time + int64_t(it->duration) && !(it->duration == 0 && time == it->time))
        return SetMovieError(kNoSampleErr);
    return GetSampleByIndex(size_t(it - samples_.begin()), data, description, duration);
}

// ---- Track ----------------------------------------------------------------------------------

Status Track::NewMedia(uint32_t type, uint32_t timeScale, Media** media) {
    if (!IsStarted()) return SetMovieError(kNotStartedErr);
    // A track takes one media only, and a time scale of 0 is refused because InsertMedia divides
    // by it.
    if (!media || type == 0 || timeScale == 0 || media_) return SetMovieError(kParamErr);
    media_.reset(new Media(this, type, timeScale));
    *media = media_.get();
    return SetMovieError(kNoErr);
}

Status Track::InsertMedia(int64_t trackStart, int64_t mediaTime, int64_t mediaDuration, int32_t rate) {
    // Only an insertion at the start of the track and at normal speed is supported; 0x10000 is 1.0
    // in 16.16 fixed point. At movie scale 600 and media scale 2400, a media duration of 1200
    // becomes 300.
    if (!media_ || trackStart != 0 || mediaTime < 0 || mediaDuration < 0 || rate != 0x10000)
        return SetMovieError(kParamErr);
    // The span in the movie's time scale.
    duration_ = mediaDuration * movie_->timeScale_ / media_->timeScale_;
    mediaTime_ = mediaTime;
    return SetMovieError(kNoErr);
}

Status Track::AddReference(Track* target, uint32_t type, int32_t* index) {
    // The target must belong to the same movie, because only its id is stored and GetReference
    // looks that id up in this movie.
    if (!target || target->movie_ != movie_ || type == 0 || !index) return SetMovieError(kParamErr);
    auto it = std::find_if(references_.begin(), references_.end(),
                           [&](const Reference& r) { return r.type == type; });
    if (it == references_.end()) it = references_.insert(references_.end(), Reference{type, {}});
    // Ids of one type are kept in one list and the index handed back counts from 1, so the second
    // target of a type gets 2.
    it->trackIds.push_back(target->id_);
    *index = int32_t(it->trackIds.size());
    return SetMovieError(kNoErr);
}

Track* Track::GetReference(uint32_t type, int32_t index) const {
    for (const Reference& r : references_) {
        if (r.type != type) continue;
        if (index < 1 || size_t(index) > r.trackIds.size()) return nullptr;
        // This can still be null, when a file that was read names a track id it does not contain.
        return movie_->GetTrackById(r.trackIds[size_t(index) - 1]);
    }
    return nullptr;
}

// ---- Movie ----------------------------------------------------------------------------------

Movie::~Movie() = default;

Status Movie::CreateMovieFile(const FileSpec& spec, uint32_t creator, int32_t script, uint32_t flags,
                              std::unique_ptr<Movie>* movie) {
    if (!IsStarted()) return SetMovieError(kNotStartedErr);
    if (!movie || spec.path.empty()) return SetMovieError(kParamErr);
    std::unique_ptr<Movie> m(new Movie());
    // Without the replace bit the file is not to be overwritten. The caller's pointer is set only
    // after the open succeeds.
    Status r = DataFile::Open(spec.path, 'w', (flags & kReplaceExisting) != 0, &m->file_);
    if (r != kNoErr) return SetMovieError(r);
    m->creator_ = creator;
    *movie = std::move(m);
    return SetMovieError(kNoErr);
}

Status Movie::OpenMovieFile(const FileSpec& spec, int permission, std::unique_ptr<Movie>* movie) {
    if (!IsStarted()) return SetMovieError(kNotStartedErr);
    if (!movie || permission != 1) return SetMovieError(kParamErr);
    std::shared_ptr<DataFile> file;
    Status r = DataFile::Open(spec.path, 'r', false, &file);
    if (r != kNoErr) return SetMovieError(r);
    // Read returns its status without recording it, so it is recorded here.
    return SetMovieError(MovieIO::Read(file, movie));
}

// Tracks and sample tables survive, but AddSample and Flatten need the file open and fail from
// here on.
void Movie::CloseFile() {
    if (file_) file_->Close();
}

Status Movie::SetTimeScale(uint32_t timeScale) {
    if (timeScale == 0) return SetMovieError(kParamErr);
    // Track durations already set are not rescaled, so the time scale has to be chosen before
    // InsertMedia.
    timeScale_ = timeScale;
    return SetMovieError(kNoErr);
}

// Computed from the tracks at each call: the longest one, in the movie's time scale, or 0 without
// tracks.
int64_t Movie::GetDuration() const {
    int64_t d = 0;
    for (auto& t : tracks_) d = std::max(d, t->duration_);
    return d;
}

Status Movie::NewTrack(int32_t width, int32_t height, int16_t volume, Track** track) {
    if (!IsStarted()) return SetMovieError(kNotStartedErr);
    if (!track || width < 0 || height < 0 || tracks_.size() >= size_t(kMaxTracks))
        return SetMovieError(kParamErr);
    uint32_t id = 1;
    // One above the highest id in use, so tracks with ids 1 and 5 are followed by 6.
    for (auto& t : tracks_) id = std::max(id, t->id_ + 1);
    // Each track is allocated separately, so pointers handed out stay valid when the vector grows.
    tracks_.emplace_back(new Track(this, id, width, height, volume));
    *track = tracks_.back().get();
    return SetMovieError(kNoErr);
}

Track* Movie::GetIndTrack(size_t index) const {
    return index >= 1 && index <= tracks_.size() ? tracks_[index - 1].get() : nullptr;
}

Track* Movie::GetIndTrackOfMediaType(size_t index, uint32_t mediaType) const {
    // Counts matching tracks from 1, so index 0 finds nothing.
    size_t seen = 0;
    for (auto& t : tracks_)
        if (t->media_ && t->media_->type_ == mediaType && ++seen == index) return t.get();
    return nullptr;
}

Track* Movie::GetTrackById(uint32_t id) const {
    for (auto& t : tracks_)
        if (t->id_ == id) return t.get();
    return nullptr;
}

Status Movie::AddUserData(uint32_t type, const void* data, uint32_t size) {
    if (type == 0 || (size && !data)) return SetMovieError(kParamErr);
    const auto* p = static_cast<const uint8_t*>(data);
    // The bytes are copied. A type may be added repeatedly; GetUserData tells the items apart by
    // an index from 1, in order of adding.
    userData_.push_back(UserData{type, std::vector<uint8_t>(p, p + size)});
    return SetMovieError(kNoErr);
}

Status Movie::GetUserData(uint32_t type, int index, std::vector<uint8_t>* data) const {
    int seen = 0;
    for (const UserData& u : userData_) {
        if (u.type == type && ++seen == index) {
            if (data) *data = u.data;
            return SetMovieError(kNoErr);
        }
    }
    return SetMovieError(kAtomNotFoundErr);
}

Status Movie::Flatten(uint32_t flags, const FileSpec& destination, uint32_t creator, int32_t script,
                      uint32_t createFlags, std::unique_ptr<Movie>* flattened) {
    if (!IsStarted()) return SetMovieError(kNotStartedErr);
    if (!flattened || destination.path.empty()) return SetMovieError(kParamErr);
    if (!file_ || !file_->IsOpen()) return SetMovieError(kFileNotOpenErr);
    // Checked before anything is written, because MovieIO::Write replaces whatever is at the path.
    if (!(createFlags & kReplaceExisting) &&
        GetFileAttributesA(destination.path.c_str()) != INVALID_FILE_ATTRIBUTES)
        return SetMovieError(kDuplicateFileErr);
    Status r = MovieIO::Write(*this, destination.path);
    if (r != kNoErr) return SetMovieError(r);
    // The new movie is the file read back, so a flattened movie is known to be readable.
    return SetMovieError(OpenMovieFile(destination, 1, flattened));
}

}  // namespace kuvo::qt
