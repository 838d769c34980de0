// Downloads: the instance's list of items on their way, the browser's streams, requests of media
// through the browser and the local copies that replace script items.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

#include "Locations.h"
#include "Plugin.h"

namespace kuvo::plugin {
namespace {

// A requested item is collected in memory until the engine asks for it; beyond this the
// browser's local copy is the way in.
constexpr int kMostCollected = 64 << 20;

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Classifies by the text from the last dot to the end, whatever its case. "tour.kvs" is a script,
// while "tour.kvs?x=1" has the extension ".KVS?X=1" and falls to the custom type.
int TypeOfName(const char* name) {
    const char* dot = std::strrchr(name, '.');
    if (!dot) return kTypeCustom;  // no extension to classify: like an unknown one
    const std::string ext = Upper(dot);
    if (ext == ".BUB" || ext == ".KVO") return kTypePanorama;
    if (ext == ".JPG") return kTypePicture;
    if (ext == ".AUT" || ext == ".KVS") return kTypeScript;
    if (ext == ".WAV") return 3;
    if (ext == ".AVI") return 6;
    if (ext == ".MID") return kTypeMidi;
    if (ext == ".EXE") return kTypeProgram;
    if (ext == ".VOX") return 11;
    if (ext == ".MOV" || ext == ".QT") return 12;
    return kTypeCustom;
}

// The comparison is exact. An unknown or missing type gives kTypeNull, on which
// DownloadList::Create goes by the name's extension instead.
int TypeOfMime(const char* mime) {
    const std::string m = mime ? mime : "";
    if (m == "application/orbishot" || m == "application/x-kuvo") return kTypePanorama;
    if (m == "application/obautomation" || m == "application/x-kvscript") return kTypeScript;
    return kTypeNull;
}

// The part of a name from its last slash on (without one: from its last backslash; else all).
const char* Tail(const char* name) {
    // The slash stays part of the result: "x/a.jpg" gives "/a.jpg", which does not equal the bare
    // name "a.jpg".
    if (const char* s = std::strrchr(name, '/')) return s;
    if (const char* b = std::strrchr(name, '\\')) return b;
    return name;
}

PluginInstanceData* DataOf(NPP instance) {
    // Null also for an instance that NPP_Destroy has dealt with, since it clears pdata. The stream
    // callbacks test for this before anything else.
    return instance ? static_cast<PluginInstanceData*>(instance->pdata) : nullptr;
}

}  // namespace

// ---- the list ----

DownloadEntry* DownloadList::Append(DownloadEntry* entry) {
    // Append owns the entry from the call on. If no node can be had it deletes the entry, so its
    // callers pass the null on and have nothing to free.
    Node* node = new (std::nothrow) Node{entry, nullptr};
    if (!node) {
        delete entry;
        return nullptr;
    }
    Node** link = &head_;
    while (*link) link = &(*link)->next;
    *link = node;
    return entry;
}

DownloadEntry* DownloadList::Create(KVOHANDLE engine, const kvoMediaInfo& media) {
    auto* entry = new (std::nothrow) DownloadEntry{};
    if (!entry) return nullptr;
    entry->engine = engine;
    entry->media = media;
    // A type the caller could not give is settled here, because the replacing below and the flags
    // set by NPP_NewStream depend on it.
    if (entry->media.type == kTypeNull) entry->media.type = TypeOfName(entry->media.name);
    if (entry->media.type == kTypePanorama || entry->media.type == kTypePicture) {
        // A panorama or picture replaces the current one: the one on its way is no longer wanted.
        for (int type : {kTypePanorama, kTypePicture}) {
            if (DownloadEntry* old = FindByType(engine, type)) {
                // The older entry is only marked and stays in the list, as the browser may still
                // call for its stream. NPP_Write then answers -1, and NPP_NewStream or
                // NPP_StreamAsFile removes it.
                old->status |= kDone;
                if (old->stream && old->engine) kvoDestroyMediaStream(old->engine, old->stream);
                // NPP_DestroyStream keeps an entry that has an engine stream, so a pointer left
                // here would hold the entry in the list.
                old->stream = nullptr;
            }
        }
    }
    // Appended last, or the search above would find the new entry and retire it.
    return Append(entry);
}

// Requested items neither replace the picture on its way nor have their type guessed. FindByType
// passes over them, so they do not count as what is shown.
DownloadEntry* DownloadList::CreateRequested(KVOHANDLE engine, const kvoMediaInfo& media) {
    auto* entry = new (std::nothrow) DownloadEntry{};
    if (!entry) return nullptr;
    entry->engine = engine;
    entry->media = media;
    entry->status = kRequested;
    return Append(entry);
}

// Three passes, from strict to loose: the full name with this engine, the full name with no engine
// yet, then the last part of the name among entries that have an engine. The third pairs a request
// for "scenes/hall.kvo" with a stream whose full address ends in "/hall.kvo". Within a pass the
// earliest entry wins.
DownloadEntry* DownloadList::FindByName(KVOHANDLE engine, const char* name) const {
    for (Node* n = head_; n; n = n->next) {
        if (n->entry->engine == engine && std::strcmp(n->entry->media.name, name) == 0) return n->entry;
    }
    for (Node* n = head_; n; n = n->next) {
        if (!n->entry->engine && std::strcmp(n->entry->media.name, name) == 0) return n->entry;
    }
    const char* tail = Tail(name);
    for (Node* n = head_; n; n = n->next) {
        if (n->entry->engine && std::strcmp(Tail(n->entry->media.name), tail) == 0) return n->entry;
    }
    return nullptr;
}

DownloadEntry* DownloadList::FindByType(KVOHANDLE engine, int type) const {
    // Entries of this engine come first, then those not yet given one.
    for (KVOHANDLE e : {engine, static_cast<KVOHANDLE>(nullptr)}) {
        for (Node* n = head_; n; n = n->next) {
            if (n->entry->engine == e && n->entry->media.type == type && !(n->entry->status & kRequested)) {
                return n->entry;
            }
        }
        // With a null engine the second round would only repeat the first.
        if (!engine) break;
    }
    return nullptr;
}

DownloadEntry* DownloadList::FindShown(KVOHANDLE engine) const {
    if (DownloadEntry* e = FindByType(engine, kTypePanorama)) return e;
    return FindByType(engine, kTypePicture);
}

// Frees the collected bytes, the entry and its node, so the caller's pointer is dead afterwards.
// An entry not in the list is left alone.
void DownloadList::Remove(DownloadEntry* entry) {
    for (Node** link = &head_; *link; link = &(*link)->next) {
        if ((*link)->entry == entry) {
            Node* node = *link;
            *link = node->next;
            delete[] entry->data;
            delete entry;
            delete node;
            return;
        }
    }
}

// scriptFlag has to be exactly 1 for items a script asked for, or 0 for the others, as it is
// compared with a value reduced to 0 or 1. Panoramas, pictures and items marked to be kept are
// spared. Like the other Retire methods it only marks, leaving the removal to the stream
// callbacks.
void DownloadList::RetireScript(KVOHANDLE engine, int scriptFlag) {
    for (Node* n = head_; n; n = n->next) {
        DownloadEntry* e = n->entry;
        if (e->engine == engine && e->media.type != kTypePanorama && e->media.type != kTypePicture &&
            !(e->media.flags & kFlagKeep) && ((e->media.flags & kFlagScript) ? 1 : 0) == scriptFlag) {
            e->status |= kDone;
        }
    }
}

void DownloadList::RetireInstance(KVOHANDLE engine, int all) {
    for (Node* n = head_; n; n = n->next) {
        // A nonzero all also retires the items marked to be kept.
        if (n->entry->engine == engine && (all || !(n->entry->media.flags & kFlagKeep)))
            n->entry->status |= kDone;
    }
}

void DownloadList::RetireRequested(KVOHANDLE engine, int type) {
    for (Node* n = head_; n; n = n->next) {
        if (n->entry->engine == engine && (n->entry->status & kRequested) && n->entry->media.type == type) {
            n->entry->status |= kDone;
        }
    }
}

// Also run by the destructor. NPP_Destroy deletes the list after the engine is detached, so no
// engine call may be made here.
void DownloadList::Clear() {
    while (head_) {
        Node* node = head_;
        head_ = node->next;
        delete[] node->entry->data;
        delete node->entry;
        delete node;
    }
}

// ---- requests ----

int RequestMedia(PluginInstanceData* data, kvoMediaInfo media, const char* target) {
    // The result is 0 only while the script still waits for an earlier item. It is 1 in every
    // other case, refused requests included.
    std::string frame;
    if (target) {
        frame = target;
        if (frame.size() >= kFieldSize) return 1;  // a cut target would name another frame
        // Names that begin with an underscore, such as _blank, are the browser's reserved targets
        // and keep their case. Other names are put in capitals: "main" becomes "MAIN".
        if (frame.empty() || frame[0] != '_') frame = Upper(frame);
    }
    // The name may fill its field without a zero; this bounds the read in the next step. It
    // changes the caller's record in no way, as media is a copy.
    media.name[sizeof(media.name) - 1] = 0;
    std::string url = media.name;
    if (media.type == kTypeUrl) {
        // Links go to the browser as web addresses, or as relative addresses that the browser
        // resolves against the page.
        if (!IsWebAddress(url) && HasSchemeOrServer(url)) return 1;
    } else if (ReachesLocalFiles(data, url)) {
        return 1;
    }
    // Without an engine the state counts as stopped, so the request still goes out.
    const int state = ScriptState(data);
    switch (state) {
        case kScriptPlaying:
            // A playing script waits for its item. The script flag on the entry is what later lets
            // the stream callbacks release it; a link leaves no entry to do so, hence the
            // exception. The state is set before geturl, in case the browser starts the stream
            // within that call.
            if (media.type != kTypeUrl) {
                SetScriptState(data, kScriptWaiting);
                media.flags |= kFlagScript;
            }
            [[fallthrough]];
        case kScriptPaused:
        case kScriptStopped: {
            if (data->loadAll) media.flags |= kFlagWholeFile;
            // Only panoramas and pictures can be fed to the engine block by block. Anything else
            // is played from the finished file in NPP_StreamAsFile.
            if (media.type != kTypePanorama && media.type != kTypePicture) media.flags |= kFlagWholeFile;
            // The entry has to exist before geturl. Without it NPP_NewStream would take the stream
            // for the page's main item and overwrite mainMedia. It keeps the name as it was before
            // PathToUrl, the form that StreamName gives back.
            if (media.type != kTypeUrl) data->downloads->Create(data->engine, media);
            // A relative link is passed on unchanged.
            if (IsWebAddress(url) || media.type != kTypeUrl) PathToUrl(url);
            NPNetscapeFuncs* b = Module().browser;
            // With a null target the browser delivers the stream to this instance; with a frame
            // name it loads the address there.
            if (b && b->geturl) b->geturl(data->npp, url.c_str(), target ? frame.c_str() : nullptr);
            return 1;
        }
        case kScriptWaiting:
            return 0;
        default:
            return 1;
    }
}

void RecordLocalCopy(PluginInstanceData* data, const std::string& localFile) {
    // Makes the current script line name the local file in place of the original, and keeps both
    // names in a record. The script must still stand on the line that asked for the item, so the
    // call belongs before ReleaseWaitingScript.
    if (!data->engine || localFile.size() >= sizeof(kvoMediaInfo::name)) return;
    int position = 0;
    kvoScriptCmd line{};
    if (kvoGetScriptPos(data->engine, &position) != KVO_OK) return;
    if (kvoGetScriptCmd(data->engine, position, &line) != KVO_OK) return;
    line.media.name[sizeof(line.media.name) - 1] = 0;
    NPNetscapeFuncs* b = Module().browser;
    auto* record =
        static_cast<LocalCopyRecord*>(b && b->memalloc ? b->memalloc(sizeof(LocalCopyRecord)) : nullptr);
    if (!record) return;
    std::memset(record, 0, sizeof(*record));
    const std::string original = line.media.name;
    // If one of the three names does not fit, the whole record is dropped and the script line
    // stays as it was. The two are only ever changed together.
    if (!CopyField(record->originalName, original) ||
        !CopyField(record->resolvedName, ResolveLocation(original, data->baseFolder)) ||
        !CopyField(record->localFile, localFile)) {
        b->memfree(record);
        return;
    }
    LocalCopyRecord** link = &data->localCopies;
    while (*link) link = &(*link)->next;
    *link = record;
    // Fits without a further test, as the length was compared with the size of a media name at the
    // start.
    std::memcpy(line.media.name, localFile.c_str(), localFile.size() + 1);
    kvoSetScriptCmd(data->engine, position, line, 0);
}

void FreeLocalCopies(PluginInstanceData* data) {
    NPNetscapeFuncs* b = Module().browser;
    while (LocalCopyRecord* r = data->localCopies) {
        // Unlinked before it is freed, since next is read from the record itself. The browser's
        // memfree matches the memalloc in RecordLocalCopy.
        data->localCopies = r->next;
        if (b && b->memfree) b->memfree(r);
    }
}

// ---- the browser's streams ----

NPError NP_CALL NPP_NewStream(NPP instance, NPMIMEType type, NPStream* stream, NPBool, uint16_t* stype) {
    // First step of a stream. The browser then delivers blocks to NPP_Write, the finished file to
    // NPP_StreamAsFile, and ends with NPP_DestroyStream. Each step finds the entry again by the
    // stream's name.
    PluginInstanceData* data = DataOf(instance);
    if (!data) return NPERR_INVALID_INSTANCE_ERROR;
    std::string name;
    if (!StreamName(stream, name)) return NPERR_GENERIC_ERROR;
    DownloadEntry* entry = data->downloads->FindByName(data->engine, name.c_str());
    // No entry means the browser began the stream by itself, so this is the instance's main item.
    if (!entry) {
        kvoMediaInfo media{};
        std::memcpy(media.name, name.c_str(), name.size() + 1);
        media.type = TypeOfMime(type);
        entry = data->downloads->Create(data->engine, media);
        if (!entry) return NPERR_OUT_OF_MEMORY_ERROR;
        const bool shown = entry->media.type == kTypePanorama || entry->media.type == kTypePicture;
        // Set only now because Create may have settled the type from the name. Panoramas and
        // pictures are streamed unless loadAll is set.
        entry->media.flags = (data->loadAll || !shown) ? kFlagWholeFile : 0;
        data->mainMedia = entry->media;
    }
    if (type && type[0] && std::strcmp(type, "text/html") == 0) {
        // The browser delivers its error page in place of the item.
        if (!(entry->status & kRequested)) {
            Warning(nullptr, nullptr, MB_ICONWARNING, "Invalid or missing file: %s.", name);
        }
        entry->status |= kDone;
    }
    // Covers the error page above as well as entries retired before their stream began. A script
    // waiting for the item is let go first, or it would wait for good.
    if (entry->status & kDone) {
        if ((entry->media.flags & kFlagScript) && !(entry->status & kRequested)) ReleaseWaitingScript(data);
        data->downloads->Remove(entry);
        return NPERR_NO_ERROR;
    }
    // Requested items are neither counted nor shown by the wait cursor. NPP_DestroyStream leaves
    // early for them, which keeps the count in balance.
    if (!(entry->status & kRequested)) {
        const int t = entry->media.type;
        if ((t == kTypePanorama || t == kTypePicture || t == kTypeScript) &&
            !(entry->media.flags & kFlagScript)) {
            // An item not fetched by a script moves the base folder, against which script names
            // are resolved: "C:\tours\hall.kvo" gives "C:\tours\". A folder too long for the field
            // leaves it empty and not cut.
            const size_t at = name.find_last_of("/\\");
            std::string folder = at == std::string::npos ? std::string() : name.substr(0, at + 1);
            UrlToPath(folder);
            std::memcpy(data->previousBaseFolder, data->baseFolder, kFieldSize);
            if (!CopyField(data->baseFolder, folder)) data->baseFolder[0] = 0;
        }
        ++data->pendingDownloads;
        // Saved for the first download only. A second one would save the wait cursor itself, and
        // DownloadEnded would then restore that.
        if (data->savedCursor == kNoSavedCursor)
            data->savedCursor = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    }
    entry->status |= kOpen;
    // In this mode the browser sends the blocks and also names the finished file, so one setting
    // serves both streamed and whole-file items.
    if (stype) *stype = NP_ASFILE;
    return NPERR_NO_ERROR;
}

// A value this large lets the browser pick the block size.
int32_t NP_CALL NPP_WriteReady(NPP instance, NPStream* stream) { return instance && stream ? 0x0FFFFFFF : 0; }

int32_t NP_CALL NPP_Write(NPP instance, NPStream* stream, int32_t offset, int32_t len, void* buffer) {
    PluginInstanceData* data = DataOf(instance);
    if (!data || !stream) return 0;
    std::string name;
    if (!StreamName(stream, name)) return -1;
    const unsigned end = stream->end;
    const unsigned reached = static_cast<unsigned>(offset) + static_cast<unsigned>(len);
    char text[sizeof(kvoMediaInfo::name) + 64];
    // An end of 0 means the length is unknown; the test also keeps the percentage below from
    // dividing by zero.
    if (end == 0) {
        std::snprintf(text, sizeof(text), "%s: downloading", name.c_str());
    } else if (reached == end) {
        std::snprintf(text, sizeof(text), "%s: decompressing", name.c_str());
    } else {
        // For 50000 of 200000 bytes the text ends in "25% of 195k". The product is formed in 64
        // bits because 50000000 * 100 would not fit in 32.
        std::snprintf(text, sizeof(text), "%s: %u%% of %uk", name.c_str(),
                      static_cast<unsigned>(static_cast<uint64_t>(reached) * 100 / end), end / 1024);
    }
    Status(data, Lower(text));
    DownloadEntry* entry = data->downloads->FindByName(data->engine, name.c_str());
    if (!entry) return -1;
    if (!entry->engine) entry->engine = data->engine;
    // A negative result makes the browser stop the stream. Clearing kOpen tells NPP_DestroyStream
    // that the item failed, so that it releases a waiting script.
    if (entry->status & kDone) {
        entry->status &= ~kOpen;
        return -1;
    }
    if (len < 0 || offset < 0 || (len > 0 && !buffer)) {
        entry->status &= ~kOpen;
        return -1;
    }
    // The block is reported as taken but not kept, as the browser's file will hold the whole item.
    if (entry->media.flags & kFlagWholeFile) return len;
    if (entry->status & kRequested) {
        // Written as a subtraction so that the sum cannot overflow. The limit is 67108864 bytes:
        // with 67000000 collected, a block of up to 108864 is still accepted.
        if (len > kMostCollected - entry->dataSize) return -1;
        // The old buffer is given up only after the new one is filled, so a failed allocation
        // leaves the collected bytes intact.
        auto* grown = new (std::nothrow) unsigned char[static_cast<size_t>(entry->dataSize) + len];
        if (!grown) return -1;
        if (entry->data) std::memcpy(grown, entry->data, entry->dataSize);
        std::memcpy(grown + entry->dataSize, buffer, len);
        delete[] entry->data;
        entry->data = grown;
        entry->dataSize += len;
        return len;
    }
    if (!entry->engine) {
        entry->status &= ~kOpen;
        return -1;
    }
    // The engine's stream is opened with the first block, and only for the two types it can build
    // up piece by piece.
    if (!entry->stream) {
        if (entry->media.type != kTypePanorama && entry->media.type != kTypePicture) {
            entry->status &= ~kOpen;
            return -1;
        }
        kvoMediaInfo media = entry->media;
        // The engine gets the stream's own name, which may be fuller than the requested one. The
        // entry keeps its name for later searches.
        std::memcpy(media.name, name.c_str(), name.size() + 1);
        if (kvoCreateMediaStream(entry->engine, media, &entry->stream) != KVO_OK || !entry->stream) {
            entry->stream = nullptr;
            return -1;
        }
    }
    // Blocks have to join without a gap or overlap: after 4096 received bytes only a block at
    // offset 4096 is passed on. Any other offset, or a refusal by the engine, ends the stream.
    kvoStreamStatus st{};
    if (kvoGetMediaStreamStatus(entry->engine, entry->stream, &st) == KVO_OK && offset == st.received &&
        kvoProcessStreamBlock(entry->engine, entry->stream, buffer, len) == KVO_OK) {
        return len;
    }
    entry->status &= ~kOpen;
    return -1;
}

NPError NP_CALL NPP_DestroyStream(NPP instance, NPStream* stream, NPReason) {
    PluginInstanceData* data = DataOf(instance);
    if (!data) return NPERR_INVALID_INSTANCE_ERROR;
    std::string name;
    DownloadEntry* entry =
        StreamName(stream, name) ? data->downloads->FindByName(data->engine, name.c_str()) : nullptr;
    // The entry may be gone by now, for instance when NPP_StreamAsFile removed a retired one.
    if (!entry) {
        DownloadEnded(data);
        return NPERR_NO_ERROR;
    }
    // The entry stays in the list with its bytes or local file until the engine asks for the item.
    if (entry->status & kRequested) return NPERR_NO_ERROR;
    if (!(entry->media.flags & kFlagWholeFile) && entry->stream && entry->engine) {
        kvoStreamStatus st{};
        if (kvoGetMediaStreamStatus(entry->engine, entry->stream, &st) == KVO_OK && stream->end != 0 &&
            stream->end != static_cast<uint32_t>(st.received)) {
            // The download stopped early.
            KVOSTREAM gone = entry->stream;
            // Cleared before the engine is called, so nothing that runs during the destruction
            // finds the old handle in the entry.
            entry->stream = nullptr;
            kvoDestroyMediaStream(entry->engine, gone);
        }
    }
    // kOpen is missing here when NPP_Write gave the item up, and the script must not go on waiting
    // for it. The test has to come before the step below, which clears the bit for ordinary
    // endings too.
    if (!(entry->status & kOpen) && (entry->media.flags & kFlagScript)) ReleaseWaitingScript(data);
    // While the engine still has a stream for the item, the entry stays listed and counted as
    // pending.
    if (!entry->stream) {
        entry->status &= ~kOpen;
        DownloadEnded(data);
    }
    // A kept MIDI item stays in the list after its download, marked with kKept.
    if (entry->media.type == kTypeMidi && (entry->media.flags & kFlagKeep)) {
        entry->status |= kKept;
        return NPERR_NO_ERROR;
    }
    if (!entry->stream) data->downloads->Remove(entry);
    return NPERR_NO_ERROR;
}

void NP_CALL NPP_StreamAsFile(NPP instance, NPStream* stream, const char* fname) {
    PluginInstanceData* data = DataOf(instance);
    if (!data) return;
    std::string name;
    if (!StreamName(stream, name)) return;
    DownloadEntry* entry = data->downloads->FindByName(data->engine, name.c_str());
    if (!entry) return;
    if (entry->status & kDone) {
        data->downloads->Remove(entry);
        return;
    }
    const std::string local = fname ? fname : "";
    if (entry->status & kRequested) {
        // The engine takes the file when it asks for the item.
        if (!CopyField(entry->localFile, local)) entry->localFile[0] = 0;
        // The browser's file holds the complete item, so the blocks collected by NPP_Write are no
        // longer needed.
        delete[] entry->data;
        entry->data = nullptr;
        entry->dataSize = 0;
        return;
    }
    // Streamed items have already reached the engine through NPP_Write.
    if (!(entry->media.flags & kFlagWholeFile)) return;
    // Only a file URL names a file itself; every other stream plays the browser's copy.
    const std::string file = StartsWithNoCase(stream->url, "file:") ? name : local;
    if (file.empty() || file.size() >= sizeof(kvoMediaInfo::name) || !data->engine) return;
    if (entry->media.flags & kFlagScript) {
        // The order matters: the script line is rewritten while the script still stands on it, and
        // only then may the script go on.
        RecordLocalCopy(data, file);
        ReleaseWaitingScript(data);
    }
    // A copy takes the file name, because NPP_DestroyStream still has to find the entry by its
    // original one.
    kvoMediaInfo media = entry->media;
    std::memcpy(media.name, file.c_str(), file.size() + 1);
    // Registered before the play, so that IsOwnName already knows the file if the engine asks
    // about it while opening.
    AddOwnName(file);
    const int result = kvoPlayMedia(data->engine, media);
    data->contentPlayed = 1;
    // The message names the item as the page knows it and not the browser's local file.
    ReportPlayResult(data, result, name);
}

}  // namespace kuvo::plugin
