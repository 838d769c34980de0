// The movie file: writing a movie as 'ftyp', 'moov' (header, tracks with their sample tables,
// user data) and 'mdat' (every sample, one chunk each), and reading such a file back. A file
// being read may come from anywhere, so every atom size, table count, description and sample
// position is checked against what encloses it and against the file before it is used.
#include <algorithm>
#include <ctime>

#include "Internals.h"

namespace kuvo::qt {

namespace {

// Turns a movie into one self-contained file and rebuilds a movie from such a file. Writing lays
// out the sample positions first, builds the whole header in memory, then copies the samples from
// the source movie's file in the same order. Reading finds the 'moov' atom, loads it whole, splits
// it into spans that point into that buffer, and fills tracks and media from them. Sample data are
// not loaded, only their checked offsets and sizes, so the movie keeps the file. The atoms written
// nest by Begin and End pairs, and each End must come before the next sibling starts, because it
// takes the current end of the buffer as the atom's end.
constexpr size_t kMaxMovieResource = size_t(64) << 20;
// Limits the samples of one media. It matters most when all share one size, since the file then
// has no per-sample entries whose number could limit the count.
constexpr size_t kMaxSamples = size_t(1) << 20;
// Limits the spans made from one atom, as an atom of only 8 bytes already costs a larger Span in
// memory.
constexpr size_t kMaxChildren = 100000;
constexpr uint32_t kFixedOne = 0x00010000;

// Seconds since 1904, as movie files count their creation times.
uint32_t MovieClock() { return uint32_t(uint64_t(std::time(nullptr)) + 2082844800ull); }

void WriteMatrix(ByteWriter& w) {
    // The identity matrix. Its last column is in 2.30 fixed point, unlike the 16.16 of the others,
    // so 1.0 there is 0x40000000.
    const uint32_t m[9] = {kFixedOne, 0, 0, 0, kFixedOne, 0, 0, 0, 0x40000000};
    for (uint32_t v : m) w.U32(v);
}

const char* HandlerName(uint32_t type) {
    if (type == Type("vide")) return "Video Media Handler";
    if (type == Type("qtvr")) return "VR Media Handler";
    if (type == Type("pano")) return "Panorama Media Handler";
    return "Media Handler";
}

// Used twice for each media: in 'mdia' with the media's type, which Read takes back as the
// subtype, and in 'minf' for the data handler.
void WriteHandler(ByteWriter& w, uint32_t componentType, uint32_t subtype, const char* name) {
    size_t at = w.Begin(Type("hdlr"));
    w.U32(0);  // version and flags
    w.U32(componentType);
    w.U32(subtype);
    w.U32(0);  // manufacturer
    w.U32(0);  // flags
    w.U32(0);  // flags mask
    size_t n = std::strlen(name);
    // The name is a Pascal string, a length byte and then the characters, so it must stay under
    // 256 bytes; there is no terminating zero.
    w.U8(uint8_t(n));
    w.Bytes(name, n);
    w.End(at);
}

}  // namespace

// The sample table of one media; every sample is a chunk of its own, at its offset.
void MovieIO::WriteSampleTable(ByteWriter& w, const Media& media, const std::vector<uint64_t>& offsets) {
    size_t stbl = w.Begin(Type("stbl"));

    size_t stsd = w.Begin(Type("stsd"));
    w.U32(0);
    w.U32(uint32_t(media.GetDescriptionCount()));
    for (size_t i = 0; i < media.GetDescriptionCount(); ++i) {
        // The entry's size is the description's length; a description that names no data
        // reference gets the movie's own (the first and only one).
        SampleDescription d = media.GetDescription(i);
        // The description is patched in a copy, so the media's own stays as it was and later
        // comparisons in AddSample are not affected. The temporary writer only overwrites the
        // first four bytes of d.
        ByteWriter(d).Patch32(0, uint32_t(d.size()));
        // Bytes 14 and 15 hold the data reference index, big-endian and counted from 1. Both exist
        // because AddSample and Read refuse descriptions under 16 bytes.
        if (d[14] == 0 && d[15] == 0) d[15] = 1;
        w.Bytes(d.data(), d.size());
    }
    w.End(stsd);

    struct Run {
        uint32_t count, value;
    };
    // Equal neighbouring durations are folded into runs: 10, 10, 20 becomes two samples of 10 and
    // one of 20. A duration that returns later starts a new run, since the table is read in sample
    // order.
    std::vector<Run> durations;
    const auto& samples = media.samples_;
    for (const auto& s : samples) {
        if (!durations.empty() && durations.back().value == s.duration)
            ++durations.back().count;
        else
            durations.push_back({1, s.duration});
    }
    size_t stts = w.Begin(Type("stts"));
    w.U32(0);
    w.U32(uint32_t(durations.size()));
    for (const Run& r : durations) {
        w.U32(r.count);
        w.U32(r.value);
    }
    w.End(stts);

    // One sample per chunk; a new entry wherever the description changes.
    size_t stsc = w.Begin(Type("stsc"));
    w.U32(0);
    // The number of entries is known only after the loop, so its place is kept and patched.
    size_t countAt = w.Position();
    w.U32(0);
    // UINT32_MAX is no real description index, so the first sample always starts an entry.
    uint32_t entries = 0, last = UINT32_MAX;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (samples[i].description == last) continue;
        last = samples[i].description;
        // Chunks and descriptions count from 1 in the file. Descriptions 0, 0, 1 give the entries
        // 1, 1, 1 and 3, 1, 2: first chunk, samples per chunk, description.
        w.U32(uint32_t(i + 1));
        w.U32(1);
        w.U32(last + 1);
        ++entries;
    }
    w.Patch32(countAt, entries);
    w.End(stsc);

    size_t stsz = w.Begin(Type("stsz"));
    w.U32(0);
    // When the sizes agree, one value stands for all: three samples of 100 bytes write 100 and 3
    // and no list. Otherwise the common size is 0 and a list follows. An empty media writes 0 and
    // 0.
    bool same = !samples.empty() && std::all_of(samples.begin(), samples.end(), [&](const Media::Sample& s) {
        return s.size == samples[0].size;
    });
    w.U32(same ? samples[0].size : 0);
    w.U32(uint32_t(samples.size()));
    if (!same)
        for (const auto& s : samples) w.U32(s.size);
    w.End(stsz);

    size_t stco = w.Begin(Type("stco"));
    w.U32(0);
    w.U32(uint32_t(offsets.size()));
    // The narrowing loses nothing, because Write refuses a movie whose data would end beyond 32
    // bits before it keeps any result.
    for (uint64_t o : offsets) w.U32(uint32_t(o));
    w.End(stco);

    w.End(stbl);
}

Status MovieIO::Write(const Movie& movie, const std::string& path) {
    // Where each sample goes: after 'ftyp', 'moov' and the 'mdat' header, track after track.
    std::vector<std::vector<uint64_t>> relative(movie.tracks_.size());
    // Offsets are counted from the first data byte for now, since the header's length is not known
    // yet. Samples of 100 and 50 bytes get 0 and 100, and the next track goes on at 150.
    uint64_t dataSize = 0;
    for (size_t t = 0; t < movie.tracks_.size(); ++t) {
        const Media* media = movie.tracks_[t]->media_.get();
        // A track without media keeps an empty list, so relative stays parallel to tracks_.
        if (!media) continue;
        for (const auto& s : media->samples_) {
            relative[t].push_back(dataSize);
            dataSize += s.size;
        }
    }
    // Taken once, so both passes of build and all headers in the file carry the same time.
    uint32_t now = MovieClock();
    // Writes everything before 'mdat', with sample offsets counted from base. Its length must not
    // depend on base, as the caller measures one pass and uses the result in the next; this holds
    // because offsets take four bytes whatever their value.
    auto build = [&](uint64_t base, std::vector<uint8_t>& out) {
        out.clear();
        ByteWriter w(out);
        size_t ftyp = w.Begin(Type("ftyp"));
        w.U32(Type("qt  "));
        w.U32(0x00000200);
        w.U32(Type("qt  "));
        w.End(ftyp);

        size_t moov = w.Begin(Type("moov"));
        size_t mvhd = w.Begin(Type("mvhd"));
        // A zero here is version 0, which gives the times and durations below their 32-bit form.
        // ReadHeaderTimes picks its widths by this byte.
        w.U32(0);
        w.U32(now);
        w.U32(now);
        w.U32(movie.timeScale_);
        w.U32(uint32_t(movie.GetDuration()));
        w.U32(kFixedOne);  // preferred rate
        w.U16(0x0100);     // preferred volume
        w.Zeros(10);
        WriteMatrix(w);
        w.Zeros(24);  // preview, poster, selection and current times
        // The next free track id, one above the highest used, or 1 in a movie without tracks.
        uint32_t next = 1;
        for (auto& t : movie.tracks_) next = std::max(next, t->id_ + 1);
        w.U32(next);
        w.End(mvhd);

        for (size_t ti = 0; ti < movie.tracks_.size(); ++ti) {
            const Track& track = *movie.tracks_[ti];
            const Media* media = track.media_.get();
            size_t trak = w.Begin(Type("trak"));
            size_t tkhd = w.Begin(Type("tkhd"));
            // Flags: enabled, in the movie, in its preview.
            w.U32(track.enabled_ ? 0x0000000Fu : 0x0000000Eu);
            w.U32(now);
            w.U32(now);
            w.U32(track.id_);
            w.U32(0);
            w.U32(uint32_t(track.duration_));
            w.Zeros(8);
            w.U16(0);  // layer
            w.U16(0);  // alternate group
            w.U16(uint16_t(track.volume_));
            w.U16(0);
            WriteMatrix(w);
            w.U32(uint32_t(track.width_));
            w.U32(uint32_t(track.height_));
            w.End(tkhd);

            // One edit that plays the media from mediaTime_ at normal rate for the track's
            // duration. A track for which InsertMedia gave no span gets no edit list.
            if (track.duration_ > 0) {
                size_t edts = w.Begin(Type("edts"));
                size_t elst = w.Begin(Type("elst"));
                w.U32(0);
                w.U32(1);
                w.U32(uint32_t(track.duration_));
                w.U32(uint32_t(track.mediaTime_));
                w.U32(kFixedOne);
                w.End(elst);
                w.End(edts);
            }
            if (!track.references_.empty()) {
                size_t tref = w.Begin(Type("tref"));
                for (const auto& r : track.references_) {
                    // Each reference type is an atom of that type holding only track ids, four
                    // bytes each, which is why Read insists on a multiple of four.
                    size_t at = w.Begin(r.type);
                    for (uint32_t id : r.trackIds) w.U32(id);
                    w.End(at);
                }
                w.End(tref);
            }
            if (media) {
                size_t mdia = w.Begin(Type("mdia"));
                size_t mdhd = w.Begin(Type("mdhd"));
                w.U32(0);
                w.U32(now);
                w.U32(now);
                w.U32(media->timeScale_);
                w.U32(uint32_t(media->duration_));
                w.U16(0);  // language
                w.U16(0);  // quality
                w.End(mdhd);
                WriteHandler(w, Type("mhlr"), media->type_, HandlerName(media->type_));
                size_t minf = w.Begin(Type("minf"));
                // Video has its own media header; the other types share the generic one.
                if (media->type_ == Type("vide")) {
                    size_t vmhd = w.Begin(Type("vmhd"));
                    w.U32(1);
                    w.U16(0x40);  // graphics mode: dither copy
                    w.U16(0x8000);
                    w.U16(0x8000);
                    w.U16(0x8000);
                    w.End(vmhd);
                } else {
                    size_t gmhd = w.Begin(Type("gmhd"));
                    size_t gmin = w.Begin(Type("gmin"));
                    w.U32(0);
                    w.U16(0x40);
                    w.U16(0x8000);
                    w.U16(0x8000);
                    w.U16(0x8000);
                    w.U16(0);  // balance
                    w.U16(0);
                    w.End(gmin);
                    w.End(gmhd);
                }
                WriteHandler(w, Type("dhlr"), Type("alis"), "Alias Data Handler");
                size_t dinf = w.Begin(Type("dinf"));
                size_t dref = w.Begin(Type("dref"));
                w.U32(0);
                // One data reference, an alias marked as pointing to this file itself. It is the
                // entry that index 1 in the sample descriptions refers to.
                w.U32(1);
                size_t alis = w.Begin(Type("alis"));
                w.U32(1);  // the data are in this file
                w.End(alis);
                w.End(dref);
                w.End(dinf);
                std::vector<uint64_t> offsets;
                // The relative positions become positions in the file: with base 1008, 0 and 500
                // become 1008 and 1508.
                for (uint64_t o : relative[ti]) offsets.push_back(base + o);
                WriteSampleTable(w, *media, offsets);
                w.End(minf);
                w.End(mdia);
            }
            w.End(trak);
        }
        if (!movie.userData_.empty()) {
            size_t udta = w.Begin(Type("udta"));
            for (const auto& u : movie.userData_) {
                size_t at = w.Begin(u.type);
                w.Bytes(u.data.data(), u.data.size());
                w.End(at);
            }
            w.End(udta);
        }
        w.End(moov);
    };

    std::vector<uint8_t> head;
    try {
        // The first pass only measures. The second clears the buffer and repeats the work with the
        // true base.
        build(0, head);
        // The 8 is the 'mdat' header, appended after the second pass. A head of 1000 bytes puts
        // the first sample at 1008.
        uint64_t base = head.size() + 8;
        // The end of the data must fit in 32 bits, which covers each offset and also the 'mdat'
        // size.
        if (base + dataSize > 0xFFFFFFFFull) return kParamErr;
        build(base, head);
        ByteWriter w(head);
        w.U32(uint32_t(8 + dataSize));
        w.U32(Type("mdat"));
    } catch (const std::bad_alloc&) {
        return kMemFullErr;
    }

    std::shared_ptr<DataFile> out;
    Status r = DataFile::Open(path, 'w', true, &out);
    // Up to here no file has been touched, so a movie that is too large or a lack of memory leaves
    // an existing one at the path alone.
    if (r != kNoErr) return r;
    r = out->Append(head.data(), head.size(), nullptr);
    std::vector<uint8_t> sample;
    // Must visit tracks and samples in the same order as the loop that laid out the offsets, with
    // nothing between them, or the table would point at the wrong bytes.
    for (size_t t = 0; t < movie.tracks_.size() && r == kNoErr; ++t) {
        const Media* media = movie.tracks_[t]->media_.get();
        if (!media) continue;
        for (size_t i = 0; i < media->samples_.size() && r == kNoErr; ++i) {
            // Reads from the source movie's file into one buffer that is used again for each
            // sample, so memory use follows the largest sample and not the whole movie.
            r = media->GetSampleByIndex(i, &sample, nullptr, nullptr);
            if (r == kNoErr) r = out->Append(sample.data(), sample.size(), nullptr);
        }
    }
    // Closed before the deletion, as Windows may refuse to delete a file that is still open. A
    // failed write leaves no partial movie behind.
    out->Close();
    if (r != kNoErr) DeleteFileA(path.c_str());
    return r;
}

// ---- Reading --------------------------------------------------------------------------------

namespace {

// A view of one atom without its header. The body points into the buffer it was parsed from, so
// that buffer must outlive the span.
struct Span {
    uint32_t type;
    const uint8_t* body;
    size_t size;
};

// The atoms that fill p..p+n. A few zero bytes at the end (an old user-data terminator) are
// allowed; anything else that is not a whole atom makes the movie invalid.
Status Children(const uint8_t* p, size_t n, std::vector<Span>& out) {
    // Handles one level only; callers pass a span's body back in to go deeper, so the nesting of
    // the file causes no recursion.
    out.clear();
    ByteReader r(p, n);
    while (r.Remaining() >= 8) {
        const uint8_t* start = r.Here();
        uint64_t size = r.U32();
        uint32_t type = r.U32();
        size_t header = 8;
        // Size 1 means the real size follows as 64 bits, which makes the header 16 bytes long.
        if (size == 1) {
            if (r.Remaining() < 8) return kInvalidMovieErr;
            size = r.U64();
            header = 16;
        } else if (size == 0) {
            // Size 0 means the atom runs to the end of its parent. The 8 header bytes are already
            // consumed and are added back: at the start of 20 bytes, 12 remain and the size is 20.
            size = r.Remaining() + 8;
        }
        // The size counts the header, so a smaller one is refused first; otherwise the subtraction
        // would wrap around. The body must then fit in what is left of the parent.
        if (size < header || size - header > r.Remaining()) return kInvalidMovieErr;
        if (out.size() >= kMaxChildren) return kInvalidMovieErr;
        out.push_back(Span{type, start + header, size_t(size - header)});
        r.Skip(size_t(size - header));
    }
    // Fewer than 8 bytes are left here, too few for another header.
    for (size_t i = 0; i < r.Remaining(); ++i)
        if (r.Here()[i] != 0) return kInvalidMovieErr;
    return kNoErr;
}

// The first match wins and later duplicates are ignored. The pointer is into the vector, so the
// vector must not change while it is in use.
const Span* Find(const std::vector<Span>& spans, uint32_t type) {
    for (const Span& s : spans)
        if (s.type == type) return &s;
    return nullptr;
}

// Version and flags, then a time scale and a duration in the widths of the version: the parts
// of 'mvhd' and 'mdhd' the reader needs.
bool ReadHeaderTimes(const Span& atom, uint32_t* timeScale, uint64_t* duration) {
    ByteReader r(atom.body, atom.size);
    uint8_t version = r.U8();
    r.Skip(3);
    // Version 1 has two 64-bit times to skip and a 64-bit duration; version 0 has 32-bit ones. The
    // time scale is 32 bits in both.
    if (version == 1) {
        r.Skip(16);
        *timeScale = r.U32();
        *duration = r.U64();
    } else if (version == 0) {
        r.Skip(8);
        *timeScale = r.U32();
        *duration = r.U32();
    } else {
        return false;
    }
    // The reader stays failed after a short read, so one test at the end covers all the reads
    // above. A zero time scale is refused because durations are divided by it.
    return r.Ok() && *timeScale > 0;
}

}  // namespace

Status MovieIO::Read(const std::shared_ptr<DataFile>& file, std::unique_ptr<Movie>* movie) {
    if (!movie) return kParamErr;
    const uint64_t fileSize = file->Size();

    // The movie resource: the first 'moov' at the top level.
    std::vector<uint8_t> moov;
    bool found = false;
    // The subtraction cannot wrap, because each step moves on by a size already checked against
    // what is left. It also moves by at least a header, so the loop ends.
    for (uint64_t at = 0; fileSize - at >= 8;) {
        uint8_t header[16];
        Status s = file->Read(at, header, 8);
        if (s != kNoErr) return s;
        uint64_t size = ReadU32(header);
        uint32_t type = ReadU32(header + 4);
        uint64_t headerSize = 8;
        if (size == 1) {
            if (fileSize - at < 16) return found ? kNoErr : kInvalidMovieErr;
            s = file->Read(at + 8, header + 8, 8);
            if (s != kNoErr) return s;
            // The 64-bit size is put together from its two halves, high half first.
            size = uint64_t(ReadU32(header + 8)) << 32 | ReadU32(header + 12);
            headerSize = 16;
        } else if (size == 0) {
            size = fileSize - at;
        }
        if (size < headerSize || size > fileSize - at) {
            // Damage after the movie resource does not matter to it.
            if (found) break;
            return kInvalidMovieErr;
        }
        if (type == Type("moov") && !found) {
            // Checked before the allocation, so a large size in the header cannot make the reader
            // claim more than 64 MB for the movie resource.
            if (size - headerSize > kMaxMovieResource) return kInvalidMovieErr;
            try {
                moov.resize(size_t(size - headerSize));
            } catch (const std::bad_alloc&) {
                return kMemFullErr;
            }
            s = file->Read(at + headerSize, moov.data(), moov.size());
            if (s != kNoErr) return s;
            found = true;
        }
        at += size;
    }
    if (!found) return kInvalidMovieErr;

    // Built apart from the caller's pointer, which is set only at the very end. An error on the
    // way frees the partial movie and leaves the caller's as it was.
    std::unique_ptr<Movie> m(new Movie());
    m->file_ = file;
    std::vector<Span> top;
    Status s = Children(moov.data(), moov.size(), top);
    if (s != kNoErr) return s;
    const Span* mvhd = Find(top, Type("mvhd"));
    uint64_t movieDuration = 0;
    if (!mvhd || !ReadHeaderTimes(*mvhd, &m->timeScale_, &movieDuration)) return kInvalidMovieErr;

    for (const Span& atom : top) {
        if (atom.type == Type("udta")) {
            std::vector<Span> items;
            // User data items are kept in file order, which is the order GetUserData counts in.
            if (Children(atom.body, atom.size, items) != kNoErr) return kInvalidMovieErr;
            for (const Span& u : items)
                m->userData_.push_back({u.type, std::vector<uint8_t>(u.body, u.body + u.size)});
            continue;
        }
        if (atom.type != Type("trak")) continue;
        if (m->tracks_.size() >= 1024) return kInvalidMovieErr;

        std::vector<Span> trak;
        if (Children(atom.body, atom.size, trak) != kNoErr) return kInvalidMovieErr;
        const Span* tkhd = Find(trak, Type("tkhd"));
        if (!tkhd) return kInvalidTrackErr;
        ByteReader h(tkhd->body, tkhd->size);
        uint8_t version = h.U8();
        uint32_t flags = uint32_t(h.U8()) << 16 | h.U16();
        if (version > 1) return kInvalidTrackErr;
        // Creation and modification times, 8 bytes each in version 1 and 4 in version 0. With the
        // wider duration this makes the body 96 bytes long instead of 84.
        h.Skip(version == 1 ? 16 : 8);
        uint32_t id = h.U32();
        h.Skip(4);
        uint64_t duration = version == 1 ? h.U64() : h.U32();
        h.Skip(8 + 2 + 2);
        int16_t volume = int16_t(h.U16());
        h.Skip(2 + 36);
        int32_t width = int32_t(h.U32()), height = int32_t(h.U32());
        // Ids must be nonzero and unique, as references find tracks by id. Only tracks already
        // finished are in the list, so this compares with the earlier ones.
        if (!h.Ok() || id == 0 || m->GetTrackById(id)) return kInvalidTrackErr;
        // The track keeps a plain pointer to the movie. It stays valid when m is moved to the
        // caller, because the movie object itself does not move.
        std::unique_ptr<Track> track(new Track(m.get(), id, width, height, volume));
        track->enabled_ = (flags & 1) != 0;
        // A version 1 duration may exceed the signed range, so it is capped; a plain cast could
        // turn it negative.
        track->duration_ = int64_t(std::min<uint64_t>(duration, INT64_MAX));

        if (const Span* tref = Find(trak, Type("tref"))) {
            std::vector<Span> refs;
            if (Children(tref->body, tref->size, refs) != kNoErr) return kInvalidTrackErr;
            for (const Span& r : refs) {
                if (r.size % 4) return kInvalidTrackErr;
                Track::Reference ref{r.type, {}};
                // The targets are not looked up yet, since a reference may name a track that comes
                // later in the file.
                for (size_t i = 0; i < r.size; i += 4) ref.trackIds.push_back(ReadU32(r.body + i));
                track->references_.push_back(std::move(ref));
            }
        }

        const Span* mdiaAtom = Find(trak, Type("mdia"));
        if (!mdiaAtom) return kInvalidTrackErr;
        std::vector<Span> mdia, minf, stbl;
        if (Children(mdiaAtom->body, mdiaAtom->size, mdia) != kNoErr) return kInvalidMediaErr;
        const Span* mdhd = Find(mdia, Type("mdhd"));
        const Span* hdlr = Find(mdia, Type("hdlr"));
        const Span* minfAtom = Find(mdia, Type("minf"));
        uint32_t timeScale = 0;
        uint64_t mediaDuration = 0;
        if (!mdhd || !hdlr || !minfAtom || !ReadHeaderTimes(*mdhd, &timeScale, &mediaDuration) ||
            hdlr->size < 12)
            return kInvalidMediaErr;
        // The subtype follows version and flags and the component type, four bytes each, hence
        // offset 8 and the least size of 12 above.
        uint32_t mediaType = ReadU32(hdlr->body + 8);
        if (mediaType == 0) return kInvalidMediaErr;
        if (Children(minfAtom->body, minfAtom->size, minf) != kNoErr) return kInvalidMediaErr;
        const Span* stblAtom = Find(minf, Type("stbl"));
        if (!stblAtom || Children(stblAtom->body, stblAtom->size, stbl) != kNoErr) return kInvalidMediaErr;
        track->media_.reset(new Media(track.get(), mediaType, timeScale));
        Media& media = *track->media_;

        // Descriptions.
        const Span* stsd = Find(stbl, Type("stsd"));
        if (!stsd || stsd->size < 8) return kInvalidMediaErr;
        {
            ByteReader r(stsd->body, stsd->size);
            r.Skip(4);
            uint32_t count = r.U32();
            // An entry takes at least 16 bytes, so a count the atom cannot hold is refused before
            // the loop.
            if (count > r.Remaining() / 16) return kInvalidMediaErr;
            for (uint32_t i = 0; i < count; ++i) {
                const uint8_t* entry = r.Here();
                uint32_t size = r.U32();
                // The size includes its own four bytes, which are already read, hence size - 4
                // here and in the skip.
                if (size < 16 || size - 4 > r.Remaining()) return kInvalidMediaErr;
                // The entry is kept whole, size included, so that DescriptionFormat and
                // WriteSampleTable find their fields at the same places as in one given to
                // AddSample.
                media.descriptions_.emplace_back(entry, entry + size);
                r.Skip(size - 4);
            }
        }

        // Sample sizes.
        const Span* stsz = Find(stbl, Type("stsz"));
        if (!stsz) return kInvalidMediaErr;
        ByteReader sz(stsz->body, stsz->size);
        sz.Skip(4);
        uint32_t constantSize = sz.U32(), sampleCount = sz.U32();
        if (!sz.Ok() || sampleCount > kMaxSamples) return kInvalidMediaErr;
        // A common size of 0 means that a list follows, which must have an entry for each sample.
        if (constantSize == 0 && sampleCount > sz.Remaining() / 4) return kInvalidMediaErr;
        if (sampleCount > 0 && media.descriptions_.empty()) return kInvalidMediaErr;
        // Makes the samples with only their sizes to come next. Offsets and descriptions, then
        // durations and times, are filled in by the tables below, each of which must cover exactly
        // this many.
        media.samples_.resize(sampleCount);
        for (uint32_t i = 0; i < sampleCount; ++i)
            media.samples_[i].size = constantSize ? constantSize : sz.U32();

        // Chunk offsets.
        std::vector<uint64_t> chunks;
        const Span* stco = Find(stbl, Type("stco"));
        const Span* co64 = Find(stbl, Type("co64"));
        if (!stco && !co64) return kInvalidMediaErr;
        {
            // The 32-bit table is preferred if both are present; the entry width follows the
            // choice.
            const Span* c = stco ? stco : co64;
            size_t width = stco ? 4 : 8;
            ByteReader r(c->body, c->size);
            r.Skip(4);
            uint32_t count = r.U32();
            if (!r.Ok() || count > r.Remaining() / width) return kInvalidMediaErr;
            chunks.resize(count);
            for (uint32_t i = 0; i < count; ++i) chunks[i] = stco ? r.U32() : r.U64();
        }

        // Samples to chunks: each entry covers the chunks up to the next entry's first chunk.
        const Span* stsc = Find(stbl, Type("stsc"));
        if (!stsc) return kInvalidMediaErr;
        {
            ByteReader r(stsc->body, stsc->size);
            r.Skip(4);
            uint32_t count = r.U32();
            if (!r.Ok() || count > r.Remaining() / 12) return kInvalidMediaErr;
            struct Entry {
                uint32_t first, perChunk, description;
            };
            std::vector<Entry> entries(count);
            for (Entry& e : entries) {
                e.first = r.U32();
                e.perChunk = r.U32();
                e.description = r.U32();
                // Chunks and descriptions count from 1, so 0 is refused, and both must exist in
                // the tables read before. This is why those tables come first.
                if (e.first == 0 || e.first > chunks.size() || e.perChunk == 0 || e.description == 0 ||
                    e.description > media.descriptions_.size())
                    return kInvalidMediaErr;
                // First chunks must rise strictly, or the range up to the next entry would be
                // empty or run backwards.
                if (&e != &entries[0] && e.first <= (&e - 1)->first) return kInvalidMediaErr;
            }
            size_t sample = 0;
            for (size_t i = 0; i < entries.size(); ++i) {
                // The last entry runs to the final chunk. With 4 chunks and entries starting at 1
                // with two samples each and at 3 with one, chunks 1 and 2 hold four samples and
                // chunks 3 and 4 hold two, six in all.
                size_t end = i + 1 < entries.size() ? entries[i + 1].first - 1 : chunks.size();
                for (size_t chunk = entries[i].first - 1; chunk < end; ++chunk) {
                    uint64_t offset = chunks[chunk];
                    for (uint32_t k = 0; k < entries[i].perChunk; ++k) {
                        if (sample >= media.samples_.size()) return kInvalidMediaErr;
                        Media::Sample& s = media.samples_[sample++];
                        // Compared by subtraction, so that an offset near the top of 64 bits
                        // cannot wrap around and pass.
                        if (offset > fileSize || s.size > fileSize - offset) return kInvalidMediaErr;
                        s.offset = offset;
                        s.description = entries[i].description - 1;
                        // Samples of a chunk lie one after another: in a chunk at 1000 with sizes
                        // 30 and 50, they start at 1000 and 1030.
                        offset += s.size;
                    }
                }
            }
            // Too few samples in the chunks would leave some without a position, so the tables
            // must agree exactly.
            if (sample != media.samples_.size()) return kInvalidMediaErr;
        }

        // Durations.
        const Span* stts = Find(stbl, Type("stts"));
        if (!stts) return kInvalidMediaErr;
        {
            ByteReader r(stts->body, stts->size);
            r.Skip(4);
            uint32_t count = r.U32();
            if (!r.Ok() || count > r.Remaining() / 8) return kInvalidMediaErr;
            size_t sample = 0;
            int64_t time = 0;
            for (uint32_t i = 0; i < count; ++i) {
                uint32_t n = r.U32(), d = r.U32();
                // Checked against the samples still without a duration, so the inner loop stays
                // inside the vector.
                if (n > media.samples_.size() - sample) return kInvalidMediaErr;
                for (uint32_t k = 0; k < n; ++k, ++sample) {
                    media.samples_[sample].duration = d;
                    media.samples_[sample].time = time;
                    // Times are running sums, so they come out in ascending order as GetSample
                    // needs. At most 2^20 samples of under 2^32 units each stay far below the
                    // 64-bit limit.
                    time += d;
                }
            }
            if (sample != media.samples_.size()) return kInvalidMediaErr;
            // The media's duration is the sum of its samples, as AddSample would have built it.
            media.duration_ = time;
        }
        // Added only when complete, so each track in a movie that was read has its media.
        m->tracks_.push_back(std::move(track));
    }
    *movie = std::move(m);
    return kNoErr;
}

}  // namespace kuvo::qt
