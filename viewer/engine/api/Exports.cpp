// The engine's exported functions: each checks its arguments in the documented order, finds the
// instance by its handle, and adapts the instance's answers to the interface's result codes. No
// exception leaves a function: anything thrown inside answers -6.
#include <windows.h>

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "api/Instance.h"
#include "api/KvoView.h"
#include "engine/ContentHeader.h"
#include "engine/MediaNames.h"

// Turns flat C calls into work on engine instances, with the handle looked up anew in each call
// that takes one. The wrappers stack: Guard catches exceptions, OnInstance adds the handle lookup,
// and OnContent, Set and Get build on OnInstance, so an entry point picks the wrapper for what it
// needs and passes its work as a lambda. Functions that take only a path work without an instance.
// The state lies in the instance, its view, content and history. Redraws and history steps are
// posted to a window, so they take effect after the call has returned.
extern "C" IMAGE_DOS_HEADER __ImageBase;

using namespace kuvo;
using namespace kuvo::viewer;

namespace {

// Runs the body inside the try block, so the handler below covers everything the lambda calls. As
// the function is noexcept, an exception that got past the handler would end the host's process.
template <typename Body>
int Guard(Body body) noexcept {
    try {
        return body();
    } catch (...) {
        // The cause of the exception is lost here. A body that wants a more exact code must catch
        // the exception itself, as kvoGetVersion does for a failed allocation.
        return KVO_E_FAILED;
    }
}

// The instance of a handle, or null (the handle is compared as a pointer with every record).
CEngineInstance* Find(KVOHANDLE h) {
    // The pointer is borrowed from the record, which keeps the instance, so use it only within the
    // call and not after a detach. A record whose instance is empty gives null too and is answered
    // like an unknown handle.
    InstanceRecord* record = FindRecord(h);
    return record ? record->instance.get() : nullptr;
}

// The body on the handle's instance: -1 for an unknown handle; exceptions answer -6.
template <typename Body>
int OnInstance(KVOHANDLE h, Body body) {
    // The lookup runs inside the guard as well, so an exception from Find is also turned into a
    // result code.
    return Guard([&] {
        CEngineInstance* e = Find(h);
        return e ? body(e) : KVO_E_HANDLE;
    });
}

// The same for instances with content loaded: -14 without.
template <typename Body>
int OnContent(KVOHANDLE h, Body body) {
    // The handle is tested before the content: an unknown handle answers -1 and -14 is kept for a
    // valid instance with nothing loaded. The body may therefore use the content and the view
    // without asking IsLoaded again.
    return OnInstance(h, [&](CEngineInstance* e) { return e->IsLoaded() ? body(e) : KVO_E_NO_CONTENT; });
}

// A setting that the instance only stores.
template <typename Store>
int Set(KVOHANDLE h, Store store) {
    // The store's outcome is not passed on: the answer is KVO_OK even when the store returns
    // early, as the one in kvoSetNavigationSpeed can. A setter that must report a refusal needs
    // OnInstance instead.
    return OnInstance(h, [&](CEngineInstance* e) {
        store(*e);
        return KVO_OK;
    });
}

// Reads one value into the caller's variable. The pointer is tested before the handle, so a null
// pointer with an unknown handle answers KVO_E_POINTER. On an error, *out keeps its old value.
template <typename T, typename Read>
int Get(KVOHANDLE h, T* out, Read read) {
    if (!out) return KVO_E_POINTER;
    return OnInstance(h, [&](CEngineInstance* e) {
        *out = read(*e);
        return KVO_OK;
    });
}

// Folds the engine's load results into the interface's codes. Whatever is not named here becomes
// KVO_E_FAILED, kMoreData and kMediaNotFound included, so a caller that treats those two
// differently must test them first, as kvoPlayMedia does.
int LoadAnswer(kvResult r) {
    if (r == 0) return KVO_OK;
    if (r == 1) return KVO_OPENED_ONE;
    if (r == kLayoutRefused) return KVO_E_REFUSED;
    return KVO_E_FAILED;
}

// The view's record (degrees) of the interface's four values.
kuvo::viewer::kvoPTRZ Ptrz(double pan, double tilt, double rotate, double zoom) {
    // Two structs are called kvoPTRZ, the interface's global one and the engine's in kuvo::viewer.
    // With the using directives above, the bare name would be ambiguous, hence the full
    // qualification here and in Record.
    return kuvo::viewer::kvoPTRZ{pan, tilt, rotate, zoom};
}

::kvoPTRZ Record(const kuvo::viewer::kvoPTRZ& v) { return ::kvoPTRZ{v.pan, v.tilt, v.rotation, v.zoom}; }

// Asks the view window for a render and repaint (taken when the host's loop dispatches it).
void PostRedraw(CEngineInstance* e) {
    // The window test is needed because PostMessage with a null window posts to the calling
    // thread's own queue instead of failing.
    if (e->Window()) PostMessageA(e->Window(), WM_VIEWREDRAW, 0, 0);
}

// The engine's own library (the linker's symbol at the start of this module's image), not the
// host's program.
HMODULE ThisModule() { return reinterpret_cast<HMODULE>(&__ImageBase); }

}  // namespace

extern "C" {

// Tests run from the cheapest to the registry lookup: the handle pointer, a live window, then
// whether the window already has an instance. A window can carry one instance at a time, so a
// second attach answers KVO_E_ATTACHED. The handle is left for AttachInstance to fill in; the
// early error returns do not write it.
int WINAPI kvoAttachKUVO(HWND window, int paletteMode, int usePalette, int backgroundPalette,
                         KVOHANDLE* handle) {
    if (!handle) return KVO_E_POINTER;
    return Guard([&] {
        if (!window || !IsWindow(window)) return KVO_E_ARGUMENT;
        if (FindRecordByWindow(window)) return KVO_E_ATTACHED;
        return AttachInstance(window, paletteMode, usePalette, backgroundPalette, handle);
    });
}

// Uses Guard and FindRecord directly instead of OnInstance, because DetachInstance takes the
// record and not the instance inside it.
int WINAPI kvoDetachKUVO(KVOHANDLE h) {
    return Guard([&] {
        InstanceRecord* record = FindRecord(h);
        if (!record) return KVO_E_HANDLE;
        DetachInstance(record);
        return KVO_OK;
    });
}

int WINAPI kvoLoad(KVOHANDLE h, const char* path, int vital) {
    return OnInstance(h, [&](CEngineInstance* e) { return LoadAnswer(e->Load(path, vital)); });
}

// Goes through Set and not OnContent, so closing an instance with nothing loaded answers KVO_OK
// and not -14.
int WINAPI kvoClose(KVOHANDLE h) {
    return Set(h, [](CEngineInstance& e) { e.Close(); });
}

// The view gets the new values at once but the picture follows later, when the posted redraw is
// dispatched. KVO_OK therefore does not mean that the window already shows the new view.
int WINAPI kvoSetPTRZ(KVOHANDLE h, double pan, double tilt, double rotate, double zoom) {
    return OnContent(h, [&](CEngineInstance* e) {
        auto view = Ptrz(pan, tilt, rotate, zoom);
        e->View().SetPTRZ(0, &view);
        PostRedraw(e);
        return KVO_OK;
    });
}

int WINAPI kvoGetPTRZ(KVOHANDLE h, ::kvoPTRZ* out) {
    if (!out) return KVO_E_POINTER;
    return OnContent(h, [&](CEngineInstance* e) {
        // GetPTRZ answers with a pointer and is given this local to work with. Record copies the
        // values out before the lambda returns, so no pointer to the local leaves the function.
        kuvo::viewer::kvoPTRZ view;
        *out = Record(*e->View().GetPTRZ(&view, 0));
        return KVO_OK;
    });
}

int WINAPI kvoResetPTRZ(KVOHANDLE h) {
    return OnContent(h, [&](CEngineInstance* e) {
        e->View().ResetPTRZ();
        PostRedraw(e);
        return KVO_OK;
    });
}

// Unlike kvoSetPTRZ and kvoResetPTRZ, this posts no redraw.
int WINAPI kvoSetDefaultPTRZ(KVOHANDLE h, double pan, double tilt, double rotate, double zoom) {
    return OnContent(h, [&](CEngineInstance* e) {
        const auto view = Ptrz(pan, tilt, rotate, zoom);
        e->View().SetDefaultPTRZ(0, &view);
        return KVO_OK;
    });
}

// Hands out the address itself and makes no copy of the bitmap here. The host must not free it,
// nor count on it after the content has been closed or replaced.
int WINAPI kvoGetSrcDibAddr(KVOHANDLE h, intptr_t* address) {
    if (!address) return KVO_E_POINTER;
    return OnContent(h, [&](CEngineInstance* e) {
        *address = reinterpret_cast<intptr_t>(e->Content().GetPackedDib());
        return KVO_OK;
    });
}

int WINAPI kvoGetDestDibAddr(KVOHANDLE h, intptr_t* address) {
    if (!address) return KVO_E_POINTER;
    return OnContent(h, [&](CEngineInstance* e) {
        // Loaded content does not guarantee a destination bitmap. When there is none, the caller
        // gets a code of its own and *address stays as it was.
        const BITMAPINFO* dib = e->View().Destination().PackedDib();
        if (!dib) return KVO_E_NO_DESTINATION;
        *address = reinterpret_cast<intptr_t>(dib);
        return KVO_OK;
    });
}

int WINAPI kvoIsKUVOLoaded(KVOHANDLE h, int* loaded) {
    return Get(h, loaded, [](CEngineInstance& e) { return e.IsLoaded(); });
}

int WINAPI kvoMuteBackGndSnd(KVOHANDLE h, int mute) {
    return Set(h, [&](CEngineInstance& e) { e.muted = mute; });
}

int WINAPI kvoPlayMedia(KVOHANDLE h, kvoMediaInfo media) {
    return OnInstance(h, [&](CEngineInstance* e) {
        CMediaItem item = FromMediaInfo(media);
        const kvResult r = e->OpenMediaItem(item);
        // An item that answers kMoreData counts as a success here, whereas the same result from
        // kvoLoad becomes KVO_E_FAILED in LoadAnswer.
        if (r == kMoreData) return KVO_OK;
        if (r == kMediaNotFound) return KVO_E_MEDIA_NOT_FOUND;
        return LoadAnswer(r);
    });
}

int WINAPI kvoRealizePal(KVOHANDLE h) {
    return Set(h, [](CEngineInstance& e) { e.View().RealizePalette(nullptr); });
}

int WINAPI kvoSetDrawWindow(KVOHANDLE h, HWND drawWindow) {
    return OnInstance(h, [&](CEngineInstance* e) {
        // The handle has been checked by now, so a bad handle wins over a bad window. Null is
        // refused, so this call cannot take the draw window away again.
        if (!drawWindow || !IsWindow(drawWindow)) return KVO_E_ARGUMENT;
        e->View().SetDrawWindow(drawWindow);
        return KVO_OK;
    });
}

int WINAPI kvoKUVOSDKCount(int* count) {
    if (!count) return KVO_E_POINTER;
    *count = Instances().GetCount();
    return KVO_OK;
}

int WINAPI kvoDetachAll() {
    return Guard([&] {
        // Takes the head afresh each round, so no list position is held across a removal. The loop
        // ends only if DetachInstance takes its record out of the list.
        while (!Instances().IsEmpty()) {
            DetachInstance(static_cast<InstanceRecord*>(Instances().GetItem(Instances().GetHead())));
        }
        return KVO_OK;
    });
}

// Scripts: the document has no script list without the script layers, so every script function
// answers "no script loaded" once its pointer and handle checks pass.
int WINAPI kvoSetScriptState(KVOHANDLE h, int) { return Find(h) ? KVO_E_NO_SCRIPT : KVO_E_HANDLE; }

int WINAPI kvoGetScriptState(KVOHANDLE h, int* state) {
    if (!state) return KVO_E_POINTER;
    return Find(h) ? KVO_E_NO_SCRIPT : KVO_E_HANDLE;
}

// The stream is written before the result is chosen: if the instance cannot create one, the caller
// gets KVO_E_FAILED and a null stream. With an unknown handle, *stream is not touched.
int WINAPI kvoCreateMediaStream(KVOHANDLE h, kvoMediaInfo media, KVOSTREAM* stream) {
    if (!stream) return KVO_E_POINTER;
    return OnInstance(h, [&](CEngineInstance* e) {
        CMediaStream* created = e->CreateMediaStream(FromMediaInfo(media));
        *stream = created;
        return created ? KVO_OK : KVO_E_FAILED;
    });
}

int WINAPI kvoDestroyMediaStream(KVOHANDLE h, KVOSTREAM stream) {
    return OnInstance(h, [&](CEngineInstance* e) {
        // The host's value is only compared until the instance has recognised it as one of its
        // streams. The cast below relies on this test, so keep it first, as in the other stream
        // functions.
        if (!e->OwnsStream(stream)) return KVO_E_STREAM;
        e->DestroyMediaStream(static_cast<CMediaStream*>(stream));
        return KVO_OK;
    });
}

int WINAPI kvoProcessStreamBlock(KVOHANDLE h, KVOSTREAM stream, const void* data, int length) {
    return OnInstance(h, [&](CEngineInstance* e) {
        if (!e->OwnsStream(stream)) return KVO_E_STREAM;
        // The order of these tests decides the edge cases. Null data is refused even with length
        // 0, an empty block with valid data is accepted without reaching the instance, and a
        // negative length is refused. ProcessStreamBlock thus gets non-null data and at least one
        // byte.
        if (!data) return KVO_E_ARGUMENT;
        if (length == 0) return KVO_OK;
        if (length < 0) return KVO_E_ARGUMENT;
        return e->ProcessStreamBlock(static_cast<CMediaStream*>(stream), data, length) ? KVO_OK
                                                                                       : KVO_E_FAILED;
    });
}

int WINAPI kvoSetLanguagePath(KVOHANDLE h, const char*) {
    return Find(h) ? KVO_E_NOT_SUPPORTED : KVO_E_HANDLE;
}

int WINAPI kvoGetLanguagePath(KVOHANDLE h, char* path) {
    if (!path) return KVO_E_POINTER;
    return Find(h) ? KVO_E_NOT_SUPPORTED : KVO_E_HANDLE;
}

int WINAPI kvoHitTest(KVOHANDLE h, int x, int y, int* hit, kvoHotSpotInfo* info) {
    if (!hit || !info) return KVO_E_POINTER;
    return OnContent(h, [&](CEngineInstance* e) {
        *hit = e->HitTest(x, y, *info);
        return KVO_OK;
    });
}

// Any answer of 0 or above is a success and any below it is KVO_E_FAILED. LoadAnswer's separate
// codes, such as KVO_OPENED_ONE, do not occur here.
int WINAPI kvoLoad2(KVOHANDLE h, const char* path, int vital) {
    return OnInstance(h,
                      [&](CEngineInstance* e) { return e->Load2(path, vital) >= 0 ? KVO_OK : KVO_E_FAILED; });
}

int WINAPI kvoSetNavigationSpeed(KVOHANDLE h, int speed) {
    return Set(h, [&](CEngineInstance& e) {
        // The host is asked only when the value changes and can veto it with a non-zero answer.
        // With 3 stored and 5 requested, a host that answers 1 keeps 3, yet the caller still gets
        // KVO_OK; kvoGetNavigationSpeed tells which value holds.
        if (speed != e.navigationSpeed && e.Notify(VN_NAVSPEEDCHANGE, speed) != 0) return;
        e.navigationSpeed = speed;
    });
}

int WINAPI kvoGetNavigationSpeed(KVOHANDLE h, int* speed) {
    return Get(h, speed, [](CEngineInstance& e) { return e.navigationSpeed; });
}

// Copies a packed bitmap (header, colour table, pixels) into a buffer whose size the caller does
// not pass. The size is therefore computed from the header and capped before the copy, and the
// buffer must have room for the full 17448 bytes.
int WINAPI kvoGetThumbnail(const char* path, void* buffer) {
    if (!buffer) return KVO_E_POINTER;
    return Guard([&] {
        kuvo::viewer::CDib thumbnail;
        if (!path || !ReadContentThumbnail(thumbnail, path, 1)) return KVO_E_THUMBNAIL_UNREADABLE;
        const BITMAPINFOHEADER* info = thumbnail.GetHeader();
        if (!info || thumbnail.GetWidth() != 128 || thumbnail.GetHeight() != 128 ||
            thumbnail.GetBytesPerPixel() != 1) {
            return KVO_E_NO_THUMBNAIL;
        }
        // Rows are padded to 4 bytes: 8 bits x 128 pixels = 1024 bits, (1024 + 31) / 32 = 32
        // words, so 128 bytes. The 64-bit arithmetic keeps odd header values from overflowing
        // before the size limit is tested.
        const int64_t product = int64_t(info->biBitCount) * info->biWidth;
        const int64_t stride = product > 0 ? ((product + 31) / 32) * 4 : 0;
        // In a bitmap header, zero colours used stands for the full table, which is 256 entries at
        // 8 bits.
        int64_t colours = info->biClrUsed;
        if (colours == 0 && info->biBitCount == 8) colours = 256;
        // Never more than a 256-colour 128 x 128 thumbnail: 40 + 1024 + 16384 bytes.
        if (colours > 256) return KVO_E_NO_THUMBNAIL;
        // A negative height marks a bitmap stored top row first. It is widened before the sign is
        // changed, as the smallest 32-bit value has no positive counterpart.
        const int64_t height = info->biHeight < 0 ? -int64_t(info->biHeight) : info->biHeight;
        const int64_t bytes = 40 + 4 * colours + stride * height;
        // A full thumbnail reaches the limit exactly and passes: 40 + 4 x 256 + 128 x 128 = 17448.
        // With 16 colours it is 40 + 64 + 16384 = 16488.
        if (bytes > 40 + 1024 + 16384) return KVO_E_NO_THUMBNAIL;
        std::memcpy(buffer, thumbnail.GetPackedDib(), static_cast<size_t>(bytes));
        return KVO_OK;
    });
}

int WINAPI kvoSetNavigationLimits(KVOHANDLE h, int panLimit, int tiltLimit, int zoomLimit) {
    return Set(h, [&](CEngineInstance& e) { e.View().SetNavigationLimits(panLimit, tiltLimit, zoomLimit); });
}

int WINAPI kvoGetNavigationLimits(KVOHANDLE h, int* panLimit, int* tiltLimit, int* zoomLimit) {
    if (!panLimit || !tiltLimit || !zoomLimit) return KVO_E_POINTER;
    return OnInstance(h, [&](CEngineInstance* e) {
        e->View().GetNavigationLimits(panLimit, tiltLimit, zoomLimit);
        return KVO_OK;
    });
}

int WINAPI kvoGetMediaStreamStatus(KVOHANDLE h, KVOSTREAM stream, kvoStreamStatus* status) {
    if (!status) return KVO_E_POINTER;
    return OnInstance(h, [&](CEngineInstance* e) {
        if (!e->OwnsStream(stream)) return KVO_E_STREAM;
        auto* s = static_cast<CMediaStream*>(stream);
        ToMediaInfo(s->item, status->media);
        status->position = static_cast<int>(s->buffer.GetPosition());
        status->received = static_cast<int>(s->buffer.GetLength());
        // Stays 0 until the stream's total is known. With 5000 bytes received it reads 0 for an
        // unknown total and 5000 for a known one, while received is 5000 in both cases.
        status->receivedOfKnown = s->buffer.IsTotalKnown() ? status->received : 0;
        return KVO_OK;
    });
}

int WINAPI kvoGetHotSpotInfo(KVOHANDLE h, int index, kvoHotSpotInfo* info) {
    if (!info) return KVO_E_POINTER;
    return OnContent(h, [&](CEngineInstance* e) {
        CItemList& list = e->Content().GetHotSpots();
        // A negative index is turned away before it reaches the list. An index for which the list
        // has no node gives null and ends in the same KVO_E_INDEX.
        ItemNode* node = index >= 0 ? list.GetNodeAt(index) : nullptr;
        if (!node) return KVO_E_INDEX;
        const auto* hot = static_cast<const CHotSpot*>(list.GetItem(node));
        ToHotSpotInfo(*hot, *info, false);
        // The name that ToHotSpotInfo put into the record is replaced by the one resolved against
        // the instance's base folder, so this must come after that call.
        const std::string full = ResolveMediaName(hot->name, e->BaseFolder());
        std::memset(info->target.name, 0, sizeof(info->target.name));
        // At most 255 characters go into the zeroed field, so a 300-character path is cut to 255
        // and a 256-byte field still ends in a zero.
        std::memcpy(info->target.name, full.data(), std::min<size_t>(full.size(), 255));
        return KVO_OK;
    });
}

int WINAPI kvoGetHotSpotCount(KVOHANDLE h, int* count) {
    if (!count) return KVO_E_POINTER;
    return OnContent(h, [&](CEngineInstance* e) {
        *count = e->Content().GetHotSpots().GetCount();
        return KVO_OK;
    });
}

// Later hot spots move down by one: after removing index 1 of four, the former index 2 is index 1.
// A host that removes several should start from the highest index. No redraw is posted.
int WINAPI kvoRemoveHotSpot(KVOHANDLE h, int index) {
    return OnContent(h, [&](CEngineInstance* e) {
        CItemList& list = e->Content().GetHotSpots();
        ItemNode* node = index >= 0 ? list.GetNodeAt(index) : nullptr;
        if (!node) return KVO_E_INDEX;
        // The list's items need a cast to their real type, so the hot spot is deleted as a
        // CHotSpot here. The node is unlinked right after, before anything else can reach the
        // deleted item through the list.
        delete static_cast<CHotSpot*>(list.GetItem(node));
        list.Remove(node);
        return KVO_OK;
    });
}

int WINAPI kvoGetMediaObject(KVOHANDLE h, int index, kvoMediaInfo* media) {
    if (!media) return KVO_E_POINTER;
    return OnContent(h, [&](CEngineInstance* e) {
        // Index n is the n-th slot that holds an item, in slot order.
        int seen = 0;
        for (int slot = 0; slot < 3; ++slot) {
            const CMediaItem* item = e->Content().GetMedia(slot);
            if (!item) continue;
            // The counter advances only on filled slots. With items in slots 0 and 2, index 0
            // gives slot 0 and index 1 gives slot 2. A negative index never matches and falls
            // through to KVO_E_INDEX.
            if (seen++ == index) {
                ToMediaInfo(*item, *media);
                return KVO_OK;
            }
        }
        return KVO_E_INDEX;
    });
}

int WINAPI kvoGetMediaObjectCount(KVOHANDLE h, int* count) {
    if (!count) return KVO_E_POINTER;
    return OnContent(h, [&](CEngineInstance* e) {
        int n = 0;
        // Must cover the same slots as kvoGetMediaObject, so that indices from 0 to the count less
        // one are valid there.
        for (int slot = 0; slot < 3; ++slot) n += e->Content().GetMedia(slot) ? 1 : 0;
        *count = n;
        return KVO_OK;
    });
}

int WINAPI kvoGetKUVOInfo(KVOHANDLE h, kvoContentInfo* info) {
    if (!info) return KVO_E_POINTER;
    return OnContent(h, [&](CEngineInstance* e) {
        ToContentInfo(e->Content().GetContentHeader(), *info);
        return KVO_OK;
    });
}

int WINAPI kvoGetVersion(int* version) {
    if (!version) return KVO_E_POINTER;
    return Guard([&] {
        char path[MAX_PATH];
        const DWORD length = GetModuleFileNameA(ThisModule(), path, MAX_PATH);
        // GetModuleFileName answers the buffer size when it had to cut the path, so a length of
        // MAX_PATH is an incomplete name and not a usable one.
        if (length == 0 || length >= MAX_PATH) return KVO_E_NO_VERSION;
        DWORD unused = 0;
        const DWORD size = GetFileVersionInfoSizeA(path, &unused);
        if (size == 0) return KVO_E_NO_VERSION;
        std::vector<uint8_t> block;
        // Caught here so that a failed allocation answers KVO_E_MEMORY; Guard would make it
        // KVO_E_FAILED.
        try {
            block.resize(size);
        } catch (const std::bad_alloc&) {
            return KVO_E_MEMORY;
        }
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT fixedSize = 0;
        // The query for the root block sets fixed to a place inside block and copies nothing, so
        // block must stay alive and unchanged until the version numbers have been read.
        if (!GetFileVersionInfoA(path, 0, size, block.data()) ||
            !VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &fixedSize) || !fixed ||
            fixedSize < sizeof(VS_FIXEDFILEINFO)) {
            return KVO_E_NO_VERSION;
        }
        const DWORD m = fixed->dwFileVersionMS, l = fixed->dwFileVersionLS;
        const uint32_t v = ((m >> 16) & 0xFF) << 24 | (m & 0xFF) << 16 | ((l >> 16) & 0xFF) << 8 | (l & 0xFF);
        *version = static_cast<int>(v);
        return KVO_OK;
    });
}

int WINAPI kvoSetWindowRect(KVOHANDLE h, const RECT* rect) {
    return Set(h, [&](CEngineInstance& e) { e.View().SetWindowRect(rect); });
}

int WINAPI kvoGetPalette(KVOHANDLE h, RGBQUAD* entries, int* count) {
    if (!entries || !count) return KVO_E_POINTER;
    return OnContent(h, [&](CEngineInstance* e) {
        // The caller's array holds 256 entries.
        const int n = std::min(e->Content().GetPaletteEntries(), 256);
        *count = n;
        // Without palette entries the count is still written and the caller's array is left alone.
        // The test also keeps a negative count from becoming a huge size.
        if (n > 0) std::memcpy(entries, e->Content().GetPalette(), size_t(n) * sizeof(RGBQUAD));
        return KVO_OK;
    });
}

int WINAPI kvoGetPalette2(const char* path, RGBQUAD* entries, int* count) {
    if (!entries || !count) return KVO_E_POINTER;
    return Guard([&] {
        // The palette is read into a local array first, so the caller's entries and count change
        // only after the file has been read and the count found to be within 0 to 256.
        RGBQUAD palette[256];
        int n = 0;
        if (!path || !ReadContentPalette(palette, &n, path) || n < 0 || n > 256) return KVO_E_FAILED;
        std::memcpy(entries, palette, size_t(n) * sizeof(RGBQUAD));
        *count = n;
        return KVO_OK;
    });
}

int WINAPI kvoGetHotSpotsEnable(KVOHANDLE h, int* enable) {
    return Get(h, enable, [](CEngineInstance& e) { return e.hotSpotsDisabled == 0 ? 1 : 0; });
}

int WINAPI kvoSetHotSpotsEnable(KVOHANDLE h, int enable) {
    // Stored the other way round, as a disabled flag, and reduced to 0 or 1. Setting 5 stores 0,
    // and kvoGetHotSpotsEnable then answers 1 and not 5.
    return Set(h, [&](CEngineInstance& e) { e.hotSpotsDisabled = enable == 0 ? 1 : 0; });
}

int WINAPI kvoGetTargetState(KVOHANDLE h, int* state) {
    return Get(h, state, [](CEngineInstance& e) { return e.targetState; });
}

int WINAPI kvoSetTargetState(KVOHANDLE h, int state) {
    return Set(h, [&](CEngineInstance& e) { e.targetState = state; });
}

int WINAPI kvoGetUIMethod(KVOHANDLE h, int* method) {
    return Get(h, method, [](CEngineInstance& e) { return e.uiMethod; });
}

int WINAPI kvoSetUIMethod(KVOHANDLE h, int method) {
    return Set(h, [&](CEngineInstance& e) {
        // The host is told before the value is stored, so during the notification kvoGetUIMethod
        // still gives the old method. Unlike the navigation speed, this is sent even when nothing
        // changes, and the host's answer is ignored.
        e.Notify(VN_UIMETHODCHANGE, method);
        e.uiMethod = method;
    });
}

int WINAPI kvoRewindScript(KVOHANDLE h) { return Find(h) ? KVO_E_NO_SCRIPT : KVO_E_HANDLE; }

int WINAPI kvoGetInteractState(KVOHANDLE h, int* state) {
    return Get(h, state, [](CEngineInstance& e) { return e.interactState; });
}

int WINAPI kvoSetInteractState(KVOHANDLE h, int state) {
    return Set(h, [&](CEngineInstance& e) { e.interactState = state; });
}

int WINAPI kvoSetPopupLabelFont(KVOHANDLE h, int) {
    return Set(h, [](CEngineInstance&) {});
}

int WINAPI kvoGetBookmarkPos(KVOHANDLE h, int* position) {
    return Get(h, position, [](CEngineInstance& e) { return e.History().GetPosition(); });
}

int WINAPI kvoGetBookmarkCount(KVOHANDLE h, int* count) {
    return Get(h, count, [](CEngineInstance& e) { return e.History().GetCount(); });
}

int WINAPI kvoGetBookmarkInfo(KVOHANDLE h, int index, kvoMediaInfo* media) {
    if (!media) return KVO_E_POINTER;
    return OnInstance(h, [&](CEngineInstance* e) {
        CMediaItem item;
        // Read into a local item first, so an index outside the history leaves the caller's record
        // unchanged.
        if (!e->History().GetAt(index, item)) return KVO_E_INDEX;
        ToMediaInfo(item, *media);
        return KVO_OK;
    });
}

int WINAPI kvoForward(KVOHANDLE h) {
    return OnInstance(h, [&](CEngineInstance* e) {
        if (!e->History().CanGoForward()) return KVO_E_NO_HISTORY;
        // Only posts the command. KVO_OK means that a step forward was possible at the time of the
        // call; the position moves once the window's message loop has dispatched the command.
        // kvoBack works the same way.
        PostMessageA(e->Window(), WM_COMMAND, ID_HISTORY_FORWARD, 0);
        return KVO_OK;
    });
}

int WINAPI kvoBack(KVOHANDLE h) {
    return OnInstance(h, [&](CEngineInstance* e) {
        if (!e->History().CanGoBack()) return KVO_E_NO_HISTORY;
        PostMessageA(e->Window(), WM_COMMAND, ID_HISTORY_BACK, 0);
        return KVO_OK;
    });
}

int WINAPI kvoGetAutoIdleQuit(KVOHANDLE h, kvoMediaInfo* media, int* time) {
    if (!media || !time) return KVO_E_POINTER;
    return OnInstance(h, [&](CEngineInstance* e) {
        ToMediaInfo(e->idleItem, *media);
        *time = e->idleTime <= 0 ? 0 : e->idleTime;
        return KVO_OK;
    });
}

int WINAPI kvoSetAutoIdleQuit(KVOHANDLE h, kvoMediaInfo media, int time) {
    return Set(h, [&](CEngineInstance& e) {
        e.idleItem = FromMediaInfo(media);
        e.idleTime = time == 0 ? -1 : time;
    });
}

int WINAPI kvoGetPopupLabelEnable(KVOHANDLE h, int* enable) {
    return Get(h, enable, [](CEngineInstance& e) { return e.popupLabelEnable; });
}

int WINAPI kvoSetPopupLabelEnable(KVOHANDLE h, int enable) {
    return Set(h, [&](CEngineInstance& e) { e.popupLabelEnable = enable; });
}

int WINAPI kvoGetBackgndPalette(KVOHANDLE h, int* value) {
    return Get(h, value, [](CEngineInstance& e) { return e.Content().GetBackgroundPalette(); });
}

int WINAPI kvoSetBackgndPalette(KVOHANDLE h, int value) {
    return Set(h, [&](CEngineInstance& e) { e.Content().SetBackgroundPalette(value); });
}

int WINAPI kvoSetColorDepth(KVOHANDLE h, int code) {
    return OnInstance(h, [&](CEngineInstance* e) {
        static const int kDepths[] = {2, 8, 16, 32};
        // Guards the table index below. Codes 0 to 3 select 2, 8, 16 and 32, where 2 stands for
        // the display's own depth.
        if (code < 0 || code > 3) return KVO_E_ARGUMENT;
        e->SetColourDepth(kDepths[code]);
        return KVO_OK;
    });
}

int WINAPI kvoGetDefaultPTRZ(KVOHANDLE h, ::kvoPTRZ* out) {
    if (!out) return KVO_E_POINTER;
    return OnContent(h, [&](CEngineInstance* e) {
        kuvo::viewer::kvoPTRZ view;
        *out = Record(*e->View().GetDefaultPTRZ(&view, 0));
        return KVO_OK;
    });
}

int WINAPI kvoSetNotification(KVOHANDLE h, UINT message, int enable) {
    return Set(h, [&](CEngineInstance& e) { e.SetNotification(message, enable); });
}

int WINAPI kvoGetScriptCount(KVOHANDLE h, int* count) {
    if (!count) return KVO_E_POINTER;
    return Find(h) ? KVO_E_NO_SCRIPT : KVO_E_HANDLE;
}

int WINAPI kvoGetScriptPos(KVOHANDLE h, int* position) {
    if (!position) return KVO_E_POINTER;
    return Find(h) ? KVO_E_NO_SCRIPT : KVO_E_HANDLE;
}

int WINAPI kvoGetScriptCmd(KVOHANDLE h, int, kvoScriptCmd* command) {
    if (!command) return KVO_E_POINTER;
    return Find(h) ? KVO_E_NO_SCRIPT : KVO_E_HANDLE;
}

int WINAPI kvoSetScriptCmd(KVOHANDLE h, int, kvoScriptCmd, int) {
    return Find(h) ? KVO_E_NO_SCRIPT : KVO_E_HANDLE;
}

int WINAPI kvoGetKUVOInfo2(const char* path, kvoContentInfo* info) {
    if (!info) return KVO_E_POINTER;
    return Guard([&] {
        ContentHeader header;
        // The header is used only after the file has been recognised as content; otherwise *info
        // is not written.
        if (!path || IsContentFile(path, &header) != kOk) return KVO_E_FAILED;
        ToContentInfo(header, *info);
        return KVO_OK;
    });
}

int WINAPI kvoGetMuteState(KVOHANDLE h, int* muted) {
    return OnInstance(h, [&](CEngineInstance* e) {
        // The pointer is tested after the handle here, the reverse of Get. With both wrong, the
        // answer is KVO_E_HANDLE, so replacing this with Get would change the result.
        if (!muted) return KVO_E_POINTER;
        *muted = e->muted;
        return KVO_OK;
    });
}

int WINAPI kvoIsKUVO(const char* path, int* isContent) {
    if (!isContent) return KVO_E_POINTER;
    return Guard([&] {
        *isContent = path && IsContentFile(path) == kOk ? 1 : 0;
        return KVO_OK;
    });
}

int WINAPI kvoIsKVScript(const char*, int* isScript) {
    if (!isScript) return KVO_E_POINTER;
    return KVO_E_NOT_SUPPORTED;  // the script test comes with the script layers
}

int WINAPI kvoSetFilter(KVOHANDLE h, int filter) {
    return Set(h, [&](CEngineInstance& e) {
        // The value is kept in the instance and also handed to the view's current renderer. No
        // redraw is posted.
        e.filter = filter;
        e.View().GetRenderer()->SetFilter(filter);
    });
}

int WINAPI kvoSetDDEnable(KVOHANDLE h, int enable) {
    return Set(h, [&](CEngineInstance& e) { e.View().SetDirectDrawEnabled(enable); });
}

int WINAPI kvoGetFormatInfo(KVOHANDLE h, kvoFormatInfo* info) {
    if (!info) return KVO_E_POINTER;
    return OnContent(h, [&](CEngineInstance* e) {
        ToFormatInfo(e->Content().GetContentHeader(), *info);
        return KVO_OK;
    });
}

int WINAPI kvoSetSurroundDewarp(KVOHANDLE h, int enable, int a, int b, int c) {
    return Set(h, [&](CEngineInstance& e) {
        // DirectDraw follows the same flag and overrides kvoSetDDEnable: switching the dewarp off
        // also switches DirectDraw off, even if the host had enabled it separately.
        e.View().SetDirectDrawEnabled(enable);
        e.View().SetSurroundDewarp(enable, a, b, c);
        e.View().StoreHeader();
        PostRedraw(&e);
    });
}

}  // extern "C"
