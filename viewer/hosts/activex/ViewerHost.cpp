/*
 * Fetches the media an engine asks for and hands it back, either block by block as a stream or as
 * a finished temporary file. A request goes through StartDownload, which settles and checks the
 * name and queues a DownloadRecord; StartMoniker then attaches a DataPath to it, and the handlers
 * for that object's messages feed the engine, write the file or report the failure. Records point
 * at DataPath objects without owning them: downloadObjects holds the references until
 * OnDownloadRelease or DeleteDownloads drops them. The engine's own notifications start further
 * requests, translate between temporary files and their URLs, and retire records once media is
 * loaded. Handlers on both sides share the base folder, the status text and the wait cursor, and
 * many calls can remove records, so a record pointer must not be kept across them.
 */
#include <hlink.h>

#include <cstdio>
#include <cstring>

#include "KuvoXCtrl.h"

namespace kuvo::activex {

// One text for all hosts in the process; setting it shows nothing until SetStatusMode pushes it to
// a browser.
std::string g_statusText;

namespace {

// Gate for engine calls: the host needs its own handle and the shared engine must report ok.
bool Engaged(const ViewerHost& h) { return h.engine && TheEngine().ok; }

// Cuts a name to 255 bytes and always terminates it, so a 300-byte name loses its last 45. Where a
// cut name would be wrong, the caller compares the size with 256 first, as OnPreOpenMedia does.
void CopyName(char (&to)[256], const std::string& from) {
    const size_t n = from.size() < 255 ? from.size() : 255;
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

// The bounded length keeps the read inside the array even if all 256 bytes are used and no
// terminator is there.
std::string NameOf(const char (&name)[256]) { return std::string(name, strnlen(name, sizeof name)); }

// Tells two failures apart: with no temporary name to be had, fileError stays false; if the file
// cannot be opened or fully written, it is true and the file is deleted. OnDownloadDone shows a
// message only for the second.
bool WriteTempFile(const std::vector<uint8_t>& data, std::string& path, bool& fileError) {
    char folder[MAX_PATH] = {}, name[MAX_PATH] = {};
    fileError = false;
    // With 0 as its number, GetTempFileNameA creates the empty file itself. The file therefore
    // exists before CreateFileA runs, which is why CREATE_ALWAYS is used and why a failure below
    // has something to delete.
    if (!GetTempPathA(MAX_PATH, folder) || !GetTempFileNameA(folder, "KUVO", 0, name)) return false;
    path = name;
    HANDLE f = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    bool ok = f != INVALID_HANDLE_VALUE;
    // Empty data skips the write and counts as success, leaving a file of zero length.
    if (ok && !data.empty())
        ok = WriteFile(f, data.data(), static_cast<DWORD>(data.size()), &written, nullptr) &&
             written == data.size();
    // The handle was opened without sharing, so it must be closed before DeleteFileA can remove
    // the file.
    if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
    if (!ok) {
        DeleteFileA(name);
        fileError = true;
    }
    return ok;
}

}  // namespace

// ---- names ----

std::string ViewerHost::PageUrl() const {
    if (!browser) return std::string();
    BSTR location = nullptr;
    if (FAILED(browser->get_LocationURL(&location)) || !location) return std::string();
    const std::string url = Narrow(location);
    SysFreeString(location);
    return url;
}

// An explicit base folder wins over the folder of the page. With neither, folder is emptied and
// the result is false; Resolve ignores the result and works with the empty folder.
bool ViewerHost::GetBaseFolder(std::string& folder) const {
    if (!baseFolder.empty()) {
        folder = baseFolder;
        return true;
    }
    const std::string page = PageUrl();
    if (page.empty()) {
        folder.clear();
        return false;
    }
    folder = DirOf(page);
    return true;
}

// Takes the name of a file, not of a folder, and keeps its DirOf part. A blank name clears the
// setting, so that GetBaseFolder falls back to the page; a relative name leaves the old folder in
// place.
void ViewerHost::SetBaseFolder(std::string name) {
    name = TrimRight(name);
    if (name.empty())
        baseFolder.clear();
    else if (IsAbsoluteName(name))
        baseFolder = DirOf(name);
}

// Rewrites name in place. The result is that of ResolveName, which OnMediaNotFound uses to tell
// whether the name was changed.
bool ViewerHost::Resolve(std::string& name, const std::string& base) const {
    std::string folder;
    GetBaseFolder(folder);
    return ResolveName(name, base, folder);
}

bool ViewerHost::Allowed(const std::string& resolved, Use use) const {
    if (!control || !control->SafeMode()) return true;
    return IsAllowedInSafeMode(resolved, PageUrl(), use);
}

// The first pair with this local name wins. The pointer leads into nameMap and goes stale when
// RewriteScript adds a pair, so use it at once.
const std::string* ViewerHost::UrlOfLocal(const std::string& name) const {
    for (const auto& pair : nameMap)
        if (pair.second == name) return &pair.first;
    return nullptr;
}

std::string ViewerHost::LocalToUrl(const std::string& name) const {
    const std::string* url = UrlOfLocal(name);
    return url ? *url : name;
}

// ---- status ----

void ViewerHost::SetStatusMode(int mode) {
    bool push = false;
    // Mode 5 is sticky: mode 4 then only pushes the present text again, and it takes mode 6 to end
    // it with "Done". From mode 2, by contrast, mode 4 sets "Done" and returns to 0, while 6 does
    // nothing.
    switch (mode) {
        case 0:
            g_statusText.clear();
            statusMode = 0;
            push = true;
            break;
        case 1:
            // Mode 1 changes nothing; it repeats the text, and only while another mode is in
            // force.
            push = statusMode != 0;
            break;
        case 2:
        case 3:
        case 5:
            statusMode = mode;
            push = true;
            break;
        case 4:
            if (statusMode != 5) {
                statusMode = 0;
                g_statusText = "Done";
            }
            push = true;
            break;
        case 6:
            if (statusMode == 5) {
                statusMode = 0;
                g_statusText = "Done";
                push = true;
            }
            break;
        default:
            break;
    }
    if (push && browser) {
        BSTR text = SysAllocString(Wide(g_statusText).c_str());
        browser->put_StatusText(text);
        SysFreeString(text);
    }
}

void KuvoXCtrl::StatusTextChange(const std::string& text) {
    // Puts the host's text back when something else has replaced it. The comparison stops a loop,
    // because the browser's report of our own push carries the same text.
    if (text != g_statusText) host.SetStatusMode(1);
}

void ViewerHost::ReportLoadResult(const std::string& url, int result) {
    if (result == 0 || result == 1 || result == KVO_E_MEDIA_NOT_FOUND) return;
    const std::string text = "Corrupt file : " + url;
    MessageBoxA(control ? control->Window() : nullptr, text.c_str(), "Warning", 0x2030);
}

// ---- cursor ----

void ViewerHost::SetWaitCursor() {
    // A saved cursor means the wait cursor is already on, so a repeated call shows it again
    // without counting. Two calls here are thus undone by a single RestoreCursor.
    if (waitSaved) {
        SetCursor(LoadCursor(nullptr, IDC_WAIT));
        return;
    }
    ++waitCount;
    waitSaved = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    // SetCursor returns null when no cursor was shown. The arrow stands in, since a null waitSaved
    // would read as "not waiting" and RestoreCursor would have nothing to set.
    if (!waitSaved) waitSaved = LoadCursor(nullptr, IDC_ARROW);
}

void ViewerHost::RestoreCursor() {
    if (waitCount > 0) --waitCount;
    if (waitCount == 0 && waitSaved) {
        SetCursor(waitSaved);
        waitSaved = nullptr;
    }
}

// ---- records ----

DownloadRecord* ViewerHost::RecordFor(const std::string& url) const {
    // Records of this engine come before those without an owner, and preloads are included.
    // Compare RecordOfType, which skips preloads.
    for (const auto& r : downloads)
        if (r->owner == engine && r->url == url) return r.get();
    for (const auto& r : downloads)
        if (!r->owner && r->url == url) return r.get();
    return nullptr;
}

DownloadRecord* ViewerHost::RecordOfType(int type) const {
    for (const auto& r : downloads)
        if ((r->owner == engine || !r->owner) && r->type == type && !r->preload) return r.get();
    return nullptr;
}

// Falls back to the URL when no record points at the object, so the record returned may belong to
// a newer download; OnDownloadData checks for that. Callers test for null first, because null
// would equal the download field of a record that has none.
DownloadRecord* ViewerHost::RecordOfObject(DataPath* object) const {
    for (const auto& r : downloads)
        if (r->download == object) return r.get();
    return object ? RecordFor(object->Url()) : nullptr;
}

// Posts the release instead of dropping the reference here, so an object is not destroyed while a
// handler further up the stack still uses it. Without a window nothing is posted and the object
// stays in downloadObjects until DeleteDownloads.
void ViewerHost::PostRelease(DataPath* object) {
    if (object && control && control->Window())
        PostMessageA(control->Window(), WM_DOWNLOADRELEASE, 0, reinterpret_cast<LPARAM>(object));
}

// Frees the record, so the caller's pointer is dead afterwards. The local file is not deleted: a
// caller that wants it gone must do that first, while the name can still be read.
void ViewerHost::RemoveRecord(DownloadRecord* record) {
    for (size_t i = 0; i < downloads.size(); ++i) {
        if (downloads[i].get() != record) continue;
        // Moved out before the erase, so the list no longer shows the record while its download
        // and stream are being given up.
        std::unique_ptr<DownloadRecord> gone = std::move(downloads[i]);
        downloads.erase(downloads.begin() + static_cast<long>(i));
        if (gone->download) {
            PostRelease(gone->download);
            gone->download = nullptr;
        }
        if (gone->stream && TheEngine().ok)
            TheEngine().kvoDestroyMediaStream(gone->owner ? gone->owner : engine, gone->stream);
        if (gone->stream == currentStream) currentStream = nullptr;
        return;
    }
}

void ViewerHost::DeleteDownloads() {
    while (!downloads.empty()) {
        DownloadRecord* r = downloads.front().get();
        if (!r->localFile.empty()) DeleteFileA(r->localFile.c_str());
        RemoveRecord(r);
    }
    // The releases RemoveRecord has just posted arrive after this list is empty; OnDownloadRelease
    // then finds no match and does not touch the pointer.
    for (auto& object : downloadObjects) object->Close();
    downloadObjects.clear();
}

// Order matters: streams are destroyed while the engine handle is still valid, then the engine is
// closed and detached, and only then are the files it may have been playing deleted.
void ViewerHost::EndDownloads() {
    DeleteDownloads();
    if (engine && TheEngine().ok) {
        // The copy serves the detach call. The member is cleared before it, so a handler that runs
        // meanwhile finds the host not engaged.
        KVOHANDLE h = engine;
        TheEngine().kvoClose(h);
        engine = nullptr;
        TheEngine().kvoDetachKUVO(h);
    }
    // In loadedFiles, url holds a local path. PlayFinished can list a file that is also in
    // tempFiles; the second delete then simply fails.
    for (auto& r : loadedFiles) DeleteFileA(r->url.c_str());
    loadedFiles.clear();
    for (const std::string& f : tempFiles) DeleteFileA(f.c_str());
    tempFiles.clear();
}

// ---- requests ----

int ViewerHost::LoadByExtension(const std::string& name, int type) {
    if (name.empty()) return 0;
    // Type 0 asks for the type to be derived from the name; if that gives 0 too, no request is
    // made.
    if (type == 0) {
        type = LoadTypeOf(name);
        if (type == 0) return 0;
    }
    return StartDownload(TrimRight(name), type, 0, 0);
}

// Returns 0 when the request is refused. An unused preload of the same name is taken over instead
// of being fetched again.
int ViewerHost::StartDownload(std::string name, int type, int flags, int preload) {
    if (!Engaged(*this)) return 0;
    const std::string requested = name;
    Resolve(name, std::string());
    char language[260] = {};
    if (TheEngine().kvoGetLanguagePath(engine, language) != 0) language[0] = '\0';
    language[259] = '\0';
    if (TrimRight(language)[0]) name = WithLanguage(name, language);
    // Checked after resolving and after the language was worked in, so that the name judged is the
    // one that will be fetched.
    if (!Allowed(name, type == 7 ? Use::script : Use::content)) return 0;
    // The starting value matches neither 2 nor 4, so a failed query leaves the script alone.
    int state = 16;
    TheEngine().kvoGetScriptState(engine, &state);
    // A script in state 2 is put into state 4 for as long as the request takes; RewriteScript,
    // OnMediaFailed and OnContentShown return it to 2. While it is in state 4, further requests
    // are turned away.
    if (state == 2 && type != 8 && !preload)
        TheEngine().kvoSetScriptState(engine, 4);
    else if (state == 4)
        return 0;
    // 0x1 makes OnDownloadData wait for the whole file, and 0x4 marks a request made while the
    // script was in state 2. Starting from flags 0 in that state, type 1 without loadAll gets 0x4
    // and is streamed, while type 7 gets 0x5 and is played from a file.
    if (!((type == 1 || type == 2) && !loadAll)) flags |= 0x1;
    if (state == 2) flags |= 0x4;

    DownloadRecord* existing = RecordFor(name);
    // A preload that is now wanted becomes an ordinary request. If it is still on its way, its
    // object is told to send again; if its file is there, it plays at once.
    if (existing && !preload && existing->preload) {
        if (existing->download && existing->localFile.empty()) {
            existing->preload = 0;
            // Bit 0x1 stays as the preload had it and the rest comes from the new request: new
            // flags 0x4 over old flags 0x1 give 0x5.
            existing->flags = (flags & ~0x1) | (existing->flags & 0x1);
            existing->download->Resend();
            return 1;
        }
        if (!existing->localFile.empty()) {
            existing->preload = 0;
            PlayFinished(existing, flags);
            return 1;
        }
    }
    // A new preload replaces earlier ones of its type along with their files. The index moves on
    // only when nothing was removed, because an erase shifts the next record into the same place.
    if (preload) {
        for (size_t i = 0; i < downloads.size();) {
            DownloadRecord* r = downloads[i].get();
            if (r->preload && r->type == type) {
                if (!r->localFile.empty()) DeleteFileA(r->localFile.c_str());
                RemoveRecord(r);
            } else {
                ++i;
            }
        }
    }
    auto record = std::make_unique<DownloadRecord>();
    record->owner = engine;
    record->url = name;
    record->type = type;
    record->flags = flags;
    record->preload = preload;
    // Types 1 and 2 displace each other, so new content of either type ends the stream of the
    // first ordinary record of both. The records themselves stay; only their streams go.
    if ((type == 1 || type == 2) && !preload) {
        for (int t : {1, 2}) {
            for (const auto& r : downloads) {
                if (r->type == t && !r->preload && (r->owner == engine || !r->owner)) {
                    if (r->stream) TheEngine().kvoDestroyMediaStream(r->owner ? r->owner : engine, r->stream);
                    if (r->stream == currentStream) currentStream = nullptr;
                    r->stream = nullptr;
                    break;
                }
            }
        }
    }
    // The name as first given is kept as an alias for OnDownloadFailed to try.
    if (requested != name) record->aliases.push_back(requested);
    downloads.push_back(std::move(record));
    if (StartMoniker(name, preload)) return 1;
    return static_cast<int>(OnDownloadFailed(type));
}

// Finds its record by name, so the record must already be in downloads. Returns 0 if no download
// could be started.
int ViewerHost::StartMoniker(const std::string& name, int preload) {
    if (!control || !Engaged(*this)) return 0;
    DownloadRecord* record = nullptr;
    for (const auto& r : downloads)
        if (r->url == name && (r->owner == engine || !r->owner)) {
            record = r.get();
            break;
        }
    if (!record) return 0;
    if (record->started && !record->preload) {
        // The older request for the name goes; the one made last is used.
        RemoveRecord(record);
        record = nullptr;
        // New records are appended, so searching from the back finds the latest request.
        for (auto it = downloads.rbegin(); it != downloads.rend(); ++it)
            if ((*it)->url == name) {
                record = it->get();
                break;
            }
        if (!record) return 0;
    }
    ComPtr<DataPath> object(new (std::nothrow) DataPath(control->Window()));
    if (!object) {
        RemoveRecord(record);
        return 0;
    }
    downloadObjects.push_back(object);
    record->download = object.Get();
    record->started = 1;
    const int type = record->type;
    bool ok;
    if (type == 1 || type == 2 || type == 7) {
        record->bytesPassed = 0;
        // Moves the base folder to the new file at once, except for content a script asked for. In
        // that case type 1 leaves its name in pendingBase, which takes effect at a later open that
        // does not come from the script.
        if (type == 7 || !(record->flags & 0x4)) SetBaseFolder(name);
        if (type == 1 && (record->flags & 0x4)) pendingBase = name;
        // When the file part matches that of the control's own file, the old entry moves to
        // previous, so that OnMediaFailed can go back to its folder. The timer repeats whatever is
        // in current.
        if (!control->file.empty() && FilePart(name) == FilePart(control->file)) {
            CopyName(previous.name, NameOf(current.name));
            previous.type = current.type;
            previous.flags = current.flags;
            CopyName(current.name, name);
            current.type = type;
            current.flags = record->flags;
        }
        ok = object->Start(name, type, refreshInterval == 0, preload != 0);
        // The record is looked up again because it may be gone by the time Start returns. The
        // status is changed only if it is still there, but the call counts as a success either
        // way.
        if (ok && RecordOfObject(object.Get())) {
            g_statusText = "Downloading";
            SetStatusMode(2);
            return 1;
        }
    } else {
        ok = object->Start(name, type, true, preload != 0);
        if (ok) return 1;
    }
    if (!ok) {
        if (DownloadRecord* still = RecordOfObject(object.Get())) RemoveRecord(still);
        return 0;
    }
    return 1;
}

// ---- the download objects' messages ----

LRESULT ViewerHost::OnDownloadData(DataPath* object) {
    if (!Engaged(*this) || !object || !control) {
        PostRelease(object);
        return 0;
    }
    DownloadRecord* r = RecordOfObject(object);
    // The match may rest on the URL alone, so an object that the record no longer points at is
    // released and its data ignored.
    if (!r || r->download != object) {
        PostRelease(object);
        return 0;
    }
    if (!r->owner) r->owner = engine;
    // In whole-file mode nothing is passed on yet; OnDownloadDone does the work. Types 1 and 2
    // show the wait cursor meanwhile.
    if (r->flags & 0x1) {
        if ((r->type == 1 || r->type == 2) && !waitSaved) SetWaitCursor();
        return 0;
    }
    if (r->type != 1 && r->type != 2) return 1;
    const std::vector<uint8_t>& data = object->Data();
    if (data.size() < r->bytesPassed) {
        RemoveRecord(r);
        return 0;
    }
    // Data() holds everything received so far and bytesPassed marks what was already handled. With
    // 4096 bytes passed and 10000 present, the next block is 5904 bytes from offset 4096. A buffer
    // shorter than the mark cannot be continued, hence the check above.
    const size_t delta = data.size() - r->bytesPassed;
    const size_t from = r->bytesPassed;
    r->bytesPassed = data.size();
    if (!r->stream) {
        kvoMediaInfo media{};
        CopyName(media.name, r->url);
        media.type = r->type;
        media.flags = r->flags;
        KVOSTREAM stream = nullptr;
        TheEngine().kvoCreateMediaStream(engine, media, &stream);
        if (!stream) {
            const bool pre = r->preload != 0;
            RemoveRecord(r);
            if (!pre) RestoreCursor();
            return 0;
        }
        currentStream = stream;
        r->stream = stream;
        SetWaitCursor();
    }
    if (delta != 0 && TheEngine().kvoProcessStreamBlock(engine, r->stream, data.data() + from,
                                                        static_cast<int>(delta)) != 0) {
        // A stream the engine refused is dropped; the whole file plays when it is complete.
        TheEngine().kvoDestroyMediaStream(engine, r->stream);
        if (currentStream == r->stream) currentStream = nullptr;
        // A null stream is what makes OnDownloadDone write the file and play it instead of
        // stopping at its return for streamed content.
        r->stream = nullptr;
        SetStatusMode(0);
        if (!r->preload) RestoreCursor();
        if (object->GetState() != DataPath::kComplete) {
            r->flags |= 0x1;  // the rest is not streamed again
            return 1;
        }
    }
    return 1;
}

int ViewerHost::PlayFinished(DownloadRecord* r, int flags) {
    // Copied first, because notifications during kvoPlayMedia can remove the record. After that
    // call it is looked up again by URL instead of through r.
    const std::string url = r->url, local = r->localFile;
    const int type = r->download ? r->download->Type() : r->type;
    if (flags & 0x4) RewriteScript(url, local, true);
    kvoMediaInfo media{};
    CopyName(media.name, local);
    media.type = type;
    media.flags = flags;
    const int result = TheEngine().kvoPlayMedia(engine, media);
    ReportLoadResult(url, result);
    // With refreshing on, one loaded file is kept for each type and engine, so the one it replaces
    // can be deleted now instead of at shutdown. If both have the same path, the file stays.
    if (refreshInterval != 0) {
        for (size_t i = 0; i < loadedFiles.size(); ++i)
            if ((loadedFiles[i]->owner == engine || !loadedFiles[i]->owner) && loadedFiles[i]->type == type) {
                if (loadedFiles[i]->url != local) DeleteFileA(loadedFiles[i]->url.c_str());
                loadedFiles.erase(loadedFiles.begin() + static_cast<long>(i));
                break;
            }
        auto loaded = std::make_unique<DownloadRecord>();
        loaded->url = local;
        loaded->type = type;
        loaded->owner = engine;
        loadedFiles.push_back(std::move(loaded));
    }
    if (DownloadRecord* still = RecordFor(url)) {
        still->download = nullptr;
        // A record that still has a stream is kept, since OnContentShown and OnMediaLoaded look it
        // up by that stream.
        if (!still->stream) RemoveRecord(still);
    }
    return 1;
}

void ViewerHost::RewriteScript(const std::string& url, const std::string& local, bool fromCurrent) {
    // Stored before the script is touched, so the local name can be traced back to its URL even if
    // the queries below fail.
    nameMap.emplace_back(url, local);
    const Engine& e = TheEngine();
    int position = 0, count = 0, state = 0;
    if (e.kvoGetScriptPos(engine, &position) != 0 || e.kvoGetScriptCount(engine, &count) != 0) return;
    // Commands before the present one are left alone. With position 3 and count 6, commands 3 to 5
    // are examined; command 3 gets the local file whatever its name if fromCurrent is set, the
    // others only if they name the URL.
    for (int i = position; i < count; ++i) {
        kvoScriptCmd cmd{};
        if (e.kvoGetScriptCmd(engine, i, &cmd) != 0) continue;
        if ((fromCurrent && i == position) || NameOf(cmd.media.name) == url) {
            CopyName(cmd.media.name, local);
            e.kvoSetScriptCmd(engine, i, cmd, 0);
        }
    }
    // Done last, so the script goes on only after its commands name the local file.
    if (e.kvoGetScriptState(engine, &state) == 0 && state == 4) e.kvoSetScriptState(engine, 2);
}

LRESULT ViewerHost::OnDownloadDone(DataPath* object) {
    DownloadRecord* r = object ? RecordOfObject(object) : nullptr;
    if (!r || !Engaged(*this)) {
        PostRelease(object);
        return 0;
    }
    if (r->type == 1 || r->type == 2) {
        if (!r->preload) RestoreCursor();
        // Streamed content has already reached the engine block by block and needs no file.
        if (r->stream) {
            r->download = nullptr;
            return 1;
        }
    }
    const std::vector<uint8_t>& data = object->Data();
    std::string local;
    bool fileError = false;
    if (!WriteTempFile(data, local, fileError)) {
        if (fileError) {
            // Removed before the message box, which runs a message loop of its own: other handlers
            // can be called while it is open and must not find this record.
            RemoveRecord(r);
            if (control && control->Window())
                MessageBoxA(control->Window(), "Error Downloading File", "File Download Error", MB_OK);
            return 0;
        }
        r->download = nullptr;
        RemoveRecord(r);
        return 1;
    }
    // Listed here so that EndDownloads deletes the file even if its record is long gone.
    tempFiles.push_back(local);
    r->localFile = local;
    // A preload ends here, with its file waiting in localFile until StartDownload is asked for the
    // same name.
    if (r->preload) {
        PostRelease(object);
        r->download = nullptr;
        return 1;
    }
    return PlayFinished(r, r->flags);
}

// Tries the aliases one at a time, each in a fresh record that carries the remaining ones. With
// aliases a and b, the new record has url a and alias b. When none are left, OnMediaFailed reports
// the failure.
LRESULT ViewerHost::OnDownloadFailed(int type) {
    DownloadRecord* r = RecordOfType(type);
    if (!r) return 0;
    if (r->aliases.empty()) return OnMediaFailed(type);
    const std::string alias = r->aliases.front();
    auto next = std::make_unique<DownloadRecord>();
    next->owner = engine;
    next->url = alias;
    next->type = type;
    next->flags = r->flags;
    next->aliases.assign(r->aliases.begin() + 1, r->aliases.end());
    RemoveRecord(r);
    std::string resolved = alias;
    // Must be queued before StartMoniker, which looks the record up by its name.
    downloads.push_back(std::move(next));
    if (!Allowed(alias, type == 7 ? Use::script : Use::content) || !StartMoniker(alias, 0)) {
        const std::string text = "Failed to load File : " + alias;
        MessageBoxA(control ? control->Window() : nullptr, text.c_str(), "Error", MB_ICONEXCLAMATION);
    }
    return 1;
}

LRESULT ViewerHost::OnDownloadAborted(DataPath* object) {
    DownloadRecord* r = object ? RecordOfObject(object) : nullptr;
    if (!r) {
        PostRelease(object);
        return 0;
    }
    RemoveRecord(r);
    if (Engaged(*this)) TheEngine().kvoClose(engine);
    return 1;
}

// The pointer is compared with the list before it is used, so a message for an object already
// dropped does no more than return 0.
LRESULT ViewerHost::OnDownloadRelease(DataPath* object) {
    for (size_t i = 0; i < downloadObjects.size(); ++i)
        if (downloadObjects[i].Get() == object) {
            // Records hold plain pointers, so they are cleared before the erase that may free the
            // object.
            for (const auto& r : downloads)
                if (r->download == object) r->download = nullptr;
            object->Close();
            downloadObjects.erase(downloadObjects.begin() + static_cast<long>(i));
            return 1;
        }
    return 0;
}

LRESULT ViewerHost::OnDownloadProgress(int percent, DataPath* object) {
    // Only an object that a record still points at may change the status text; RecordOfObject's
    // match by URL alone would not be enough.
    bool held = false;
    for (const auto& r : downloads) held = held || (object && r->download == object);
    if (!held || !Engaged(*this) || !control || !browser) return 0;
    DownloadRecord* r = RecordOfObject(object);
    if (!r) return 0;
    g_statusText = ProgressText(percent, r->url);
    SetStatusMode(2);
    return 1;
}

LRESULT ViewerHost::OnMediaFailed(int type) {
    if (!control) return 0;
    SetStatusMode(4);
    DownloadRecord* r = RecordOfType(type);
    if (!r) return 1;
    RestoreCursor();
    // Built while the record still exists, since it is removed before the box is shown. A long URL
    // is cut to fit the buffer.
    char text[600];
    const char* format = (type == 1 || type == 2) ? "Failed to launch Kuvo: %s."
                         : type == 7              ? "Failed to load vital file: %s."
                                                  : "Failed to load nonvital file: %s.";
    std::snprintf(text, sizeof text, format, r->url.c_str());
    // Takes back the move of the base folder that StartMoniker made for this file. Content
    // requested by a script did not move it and is left out.
    if ((type == 1 || type == 2) && !(r->flags & 0x4)) {
        SetBaseFolder(previous.name[0] ? NameOf(previous.name) : NameOf(current.name));
    } else if (type == 7 && previous.name[0]) {
        SetBaseFolder(NameOf(previous.name));
    }
    const int flags = r->flags;
    RemoveRecord(r);
    MessageBoxA(control->Window(), text, "Error", MB_ICONEXCLAMATION);
    // The script is released even though its file failed, or it would stay in state 4 and
    // StartDownload would turn away every later request.
    int state = 0;
    if ((flags & 0x4) && Engaged(*this) && TheEngine().kvoGetScriptState(engine, &state) == 0 && state == 4)
        TheEngine().kvoSetScriptState(engine, 2);
    return 1;
}

// ---- engine notifications ----

LRESULT ViewerHost::OnPreOpenMedia(kvoMediaInfo* m) {
    if (!m) return 0;
    const int type = m->type;
    const bool script = (m->flags & 0x4) != 0;
    std::string name = NameOf(m->name);
    // The folder kept back for content from a script is adopted at the first open of type 1 or 7
    // that does not come from the script.
    if ((type == 1 || type == 7) && !script && !pendingBase.empty()) {
        SetBaseFolder(pendingBase);
        pendingBase.clear();
    }
    // Reached with other types, such as 2: the name is resolved against the pending folder, but
    // that folder is not adopted yet.
    if (!pendingBase.empty() && !script) {
        std::string resolved = name;
        ResolveName(resolved, DirOf(pendingBase), DirOf(pendingBase));
        if (resolved.size() < 256) CopyName(m->name, name = resolved);
    }
    if ((type == 1 || type == 7) && !script) {
        // A downloaded file is opened under its temporary name. Its URL supplies the base folder,
        // so that relative names in it do not lead to the temporary folder.
        if (const std::string* url = UrlOfLocal(name)) SetBaseFolder(*url);
    }
    if ((type == 1 || type == 7) && !IsAbsoluteName(name)) {
        if (const std::string* url = UrlOfLocal(name)) name = *url;
        Resolve(name, std::string());
        if (name.size() < 256) CopyName(m->name, name);
    }
    if (type == 0 || type == 9 || type == 10 || type == 20) return 1;
    // A page that asked for safe operation opens no local file of its own naming: only the
    // control's downloads, which come back as the files of its name map.
    if (control && control->SafeMode() && IsLocalName(name) && !UrlOfLocal(name) &&
        !Allowed(name, Use::content))
        return 1;
    return 0;
}

LRESULT ViewerHost::OnMediaNotFound(kvoMediaInfo* m) {
    if (!control || !Engaged(*this) || !m || !m->name[0]) return 0;
    std::string name = NameOf(m->name);
    // A missing temporary file is asked for again by its URL, with the flag the timer also sets
    // when it repeats a request.
    if (const std::string* url = UrlOfLocal(name)) {
        name = *url;
        m->flags |= 0x8;
    }
    int type = m->type;
    const int flags = m->flags;
    if ((type == 1 || type == 7) && !(flags & 0x4) && !pendingBase.empty()) {
        SetBaseFolder(pendingBase);
        pendingBase.clear();
    }
    const std::string requested = name;
    const bool changed = Resolve(name, std::string());
    // A name that a page marked unsafe may not use is refused before it can move the base folder
    // that later names resolve against.
    if ((type == 1 || type == 2 || type == 7) && name.find(';') == std::string::npos &&
        !Allowed(name, type == 7 ? Use::script : Use::content))
        return 1;
    if (!changed && (type == 7 || ((type == 1 || type == 2) && !(flags & 0x4)))) SetBaseFolder(name);
    // Later commands with the same name get the resolved one now, so a base folder that moves in
    // the meantime cannot change what they mean.
    if (flags & 0x4) {
        int position = 0, count = 0;
        const Engine& e = TheEngine();
        if (e.kvoGetScriptPos(engine, &position) == 0 && e.kvoGetScriptCount(engine, &count) == 0)
            for (int i = position + 1; i < count; ++i) {
                kvoScriptCmd cmd{};
                if (e.kvoGetScriptCmd(engine, i, &cmd) == 0 && NameOf(cmd.media.name) == requested) {
                    CopyName(cmd.media.name, name);
                    e.kvoSetScriptCmd(engine, i, cmd, 0);
                }
            }
    }
    std::string address = name, frame;
    const size_t semicolon = name.find(';');
    // A name may carry a target frame after a semicolon: "a.htm;main" gives address "a.htm", frame
    // "MAIN" and type 8. With nothing after the semicolon the type stays as it was.
    if (semicolon != std::string::npos) {
        address = name.substr(0, semicolon);
        frame = name.substr(semicolon + 1);
        for (char& c : frame) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        if (!frame.empty() && type != 0 && type != 9 && type != 10 && type != 20) type = 8;
    }
    // The same request is already under way, so it is not started again. With refreshing on this
    // does not apply, because a repeat is then intended.
    for (const auto& r : downloads)
        if (r->owner == engine && r->url == name && r->type == type && !r->preload && refreshInterval == 0)
            return 1;
    if (DownloadRecord* old = RecordOfType(type)) RemoveRecord(old);
    switch (type) {
        case 0:
        case 9:
        case 10:
        case 20:
            break;
        case 8:
            Navigate(address, frame);
            break;
        default:
            StartDownload(name, type, flags, 0);
            break;
    }
    return 1;
}

void ViewerHost::Navigate(const std::string& address, const std::string& frame) {
    if (address.empty() || !Allowed(address, Use::link)) return;
    const std::wstring wideAddress = Wide(address), wideFrame = Wide(frame);
    if (browserGeneration == 4 && browser) {
        BSTR url = SysAllocString(wideAddress.c_str());
        VARIANT empty, target;
        VariantInit(&empty);
        VariantInit(&target);
        target.vt = VT_BSTR;
        target.bstrVal = SysAllocString(wideFrame.c_str());
        browser->Navigate(url, &empty, &target, &empty, &empty);
        // Also frees the frame string, which the variant owns; only url has to be freed by hand.
        VariantClear(&target);
        SysFreeString(url);
        return;
    }
    // The hyperlink service (URL monikers' library) finds the browser frame through the
    // container's site that the control keeps; the client site serves the browser link.
    IUnknown* navigator = control ? static_cast<IUnknown*>(control->InPlaceSite()) : nullptr;
    // OnMediaNotFound passes the frame in upper case, so it is lowered for the comparison.
    const DWORD how = Lower(frame) == "blank" ? HLNF_OPENINNEWWINDOW : HLNF_INTERNALJUMP;
    HlinkSimpleNavigateToString(wideAddress.c_str(), nullptr, frame.empty() ? nullptr : wideFrame.c_str(),
                                navigator, nullptr, nullptr, how, 0);
}

LRESULT ViewerHost::OnMediaLoaded(int type) {
    SetStatusMode(4);
    if (!Engaged(*this)) return 0;
    // Type 0 does not say which record is meant, so it is found through the current stream.
    if (type == 0) {
        for (const auto& r : downloads)
            if (r->stream && r->stream == currentStream) {
                // Erases from the list being walked, so the loop has to end right after it.
                RemoveRecord(r.get());
                break;
            }
    } else if (DownloadRecord* r = RecordOfType(type)) {
        RemoveRecord(r);
    }
    return 1;
}

LRESULT ViewerHost::OnContentShown() {
    // Type 1 is looked for before type 2, and only the first streamed record found is acted on.
    for (int t : {1, 2})
        for (const auto& r : downloads)
            if (r->owner == engine && r->type == t && r->stream) {
                RestoreCursor();
                if (r->flags & 0x4) TheEngine().kvoSetScriptState(engine, 2);
                return 1;
            }
    return 0;
}

LRESULT ViewerHost::OnScriptCommand(kvoScriptCmd* c) {
    if (!c || c->command != 16) return 0;
    const int type = c->media.type;
    if (type != 1 && type != 3 && type != 4 && type != 7 && type != 11) return 0;
    // Mapped back to the URL and resolved, so that it compares with the names in the records. A
    // name that already has a record is not preloaded again.
    std::string name = LocalToUrl(NameOf(c->media.name));
    Resolve(name, std::string());
    if (RecordFor(name)) return 0;
    for (const auto& r : downloads)
        if (r->preload && r->type == type && r->owner == engine) {
            // The earlier preload goes with its file.
            if (!r->localFile.empty()) DeleteFileA(r->localFile.c_str());
            RemoveRecord(r.get());
            break;
        }
    StartDownload(name, type, c->media.flags, 1);
    return 0;
}

LRESULT ViewerHost::OnPreRewind() {
    if (!Engaged(*this)) return 0;
    const Engine& e = TheEngine();
    int position = 0;
    if (e.kvoGetScriptPos(engine, &position) != 0) return 0;
    // Undoes RewriteScript for the commands already reached, the present one included: at position
    // 3, commands 0 to 3 get their URLs back. A replay then asks for the original addresses
    // instead of temporary files.
    for (int i = 0; i <= position; ++i) {
        kvoScriptCmd cmd{};
        if (e.kvoGetScriptCmd(engine, i, &cmd) != 0) continue;
        if (const std::string* url = UrlOfLocal(NameOf(cmd.media.name))) {
            CopyName(cmd.media.name, *url);
            e.kvoSetScriptCmd(engine, i, cmd, 0);
        }
    }
    return 0;
}

void ViewerHost::OnDownloadTimer(UINT_PTR id) {
    if (id >= 101 && id <= 103) {
        // An interval of 0 turns refreshing off. The comparison is strict: with an interval of
        // 5000, an elapsed 5000 still waits and 5001 goes ahead.
        if (refreshInterval == 0 || Now() - refreshClock <= refreshInterval) return;
        current.flags |= 0x8;
        // Restarted before the checks, so a round that cannot run waits a full interval before the
        // next try.
        refreshClock = Now();
        if (!Engaged(*this) || !current.name[0]) return;
        // The current content is asked for again, past the cache; the new file replaces the
        // older temporary file of its type when it arrives.
        StartDownload(NameOf(current.name), current.type, current.flags, 0);
    } else if (id == 200) {
        for (const auto& r : downloads)
            if (r->type == 1 || r->type == 2) {
                g_statusText = "Decompressing";
                SetStatusMode(3);
                break;
            }
    }
}

}  // namespace kuvo::activex
