// The plug-in window's two procedures around the engine's and the procedure of its parent: the
// engine's notifications, input while downloads are pending, the shared palette and speed, the
// full-page centring, the periodic replay and the autospin.
#include <cmath>
#include <cstring>
#include <string>

#include "Locations.h"
#include "Plugin.h"

namespace kuvo::plugin {
namespace {

// Posted by PluginWndProc to its own window when the speed changes; lParam names the instance that
// changed it, so the handler can leave that one out.
constexpr UINT kSpeedChanged = WM_USER + 1;
constexpr UINT_PTR kStreamTimer = 200;

// Angles as the engine keeps them.
constexpr double kPi = 3.141592654;
const double kDegreesPerRadian = 180.0 / kPi;
const double kRadiansPerDegree = kPi / 180.0;

// The turning of every autospinning instance: the tilt swings between the limits, the sign of
// the step shared by all.
struct Spin {
    // Radians per tick, about 0.63 degrees of phase. AutospinStep flips the sign at either end of
    // the swing.
    float step = 0.011f;
    // The sine of a phase one step short of a quarter turn, about 0.99994. Past it, another step
    // in the same direction would go over the top of the sine, so the step is reversed there.
    float limit = static_cast<float>(std::sin(kPi / 2 - 0.011));
};
Spin& TheSpin() {
    static Spin spin;
    return spin;
}

// A null procedure means nothing was kept to chain to, so the message gets the system's default
// handling instead of being lost.
LRESULT PassOn(WNDPROC next, HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return next ? CallWindowProcA(next, w, m, wp, lp) : DefWindowProcA(w, m, wp, lp);
}

void SetWaitCursor() { SetCursor(LoadCursorA(nullptr, IDC_WAIT)); }

// The saved cursor doubles as the flag: any value but kNoSavedCursor means the wait cursor is up
// and the former one is being held.
bool WaitCursorShown(const PluginInstanceData* d) { return d->savedCursor != kNoSavedCursor; }

bool ShownItemPending(const PluginInstanceData* d) {
    return d->downloads->FindShown(d->engine) != nullptr && WaitCursorShown(d);
}

bool Interacting(const PluginInstanceData* d) {
    int state = 1;
    // A failed query counts as interacting, so the callers stop the autospin when they cannot
    // tell.
    return kvoGetInteractState(d->engine, &state) != KVO_OK || state != 0;
}

// The target that follows ";" in a name; the ";" ends the name.
std::string SplitTarget(std::string& name, const char* fallback) {
    // With "a.htm;_top" the result is "_top" and the name becomes "a.htm". The fallback serves
    // only names without ";": "a.htm;" gives an empty target. A null fallback is read as empty.
    const size_t at = name.find(';');
    if (at == std::string::npos) return fallback ? fallback : "";
    std::string target = name.substr(at + 1);
    name.erase(at);
    return target;
}

void SetBase(PluginInstanceData* d, const std::string& folder) {
    // The old base is saved before it is overwritten. A folder that CopyField refuses leaves the
    // base empty rather than keeping the old one, which would resolve names against the wrong
    // place.
    std::memcpy(d->previousBaseFolder, d->baseFolder, kFieldSize);
    if (!CopyField(d->baseFolder, folder)) d->baseFolder[0] = 0;
}

// A link's address as the browser gets it: a web address, or a relative one the browser resolves
// against the page. Anything else (file:, javascript:, drive or server paths) is refused.
bool LinkAddress(const PluginInstanceData* d, const std::string& name, std::string& address) {
    if (!IsWebAddress(name) && HasSchemeOrServer(name)) return false;
    const std::string resolved = ResolveLocation(name, d->baseFolder);
    address = IsWebAddress(resolved) ? resolved : name;
    // The strict comparison leaves room for the closing zero. Both callers copy size() + 1 bytes
    // into a media name on the strength of this check.
    return address.size() < sizeof(kvoMediaInfo::name);
}

void StatusOfHotSpotAt(PluginInstanceData* d, int x, int y) {
    int hit = 0;
    kvoHotSpotInfo info{};
    if (kvoHitTest(d->engine, x, y, &hit, &info) != KVO_OK || !hit) {
        Status(d, "");
        return;
    }
    const int t = info.target.type;
    // These targets have no location to show, so the status line is cleared instead of keeping the
    // text of the previous hot spot.
    if (t == 24 || t == kTypeNull || t == kTypeProgram || t == kTypeCustom || t == kTypeExit) {
        Status(d, "");
        return;
    }
    // The name is about to be read as a C string, so it is closed here even if the engine filled
    // the whole field.
    info.target.name[sizeof(info.target.name) - 1] = 0;
    Status(d, ResolveLocation(info.target.name, d->baseFolder));
}

void AutospinStep(PluginInstanceData* d) {
    kvoPTRZ v{};
    if (kvoGetPTRZ(d->engine, &v) != KVO_OK) return;
    double pan = v.pan + 0.5;
    // Keeps the pan above -180 and up to 180: 179.8 + 0.5 gives 180.3, which becomes -179.7.
    if (pan <= -180) pan += 360;
    if (pan > 180) pan -= 360;
    Spin& spin = TheSpin();
    // The tilt in radians is taken as the sine of a phase, and the phase is what advances evenly.
    // The view therefore slows towards the ends of the swing, near 57.3 degrees (one radian) up
    // and down. A tilt of 10 gives s = -0.1745; with a positive step the phase goes from -0.1754
    // to -0.1644 and the new tilt is about 9.4.
    float s = static_cast<float>(-v.tilt * kRadiansPerDegree);
    // Outside -1 to 1 asin has no result. A user may have left the tilt at 80 degrees, which gives
    // -1.40; the clamp brings the view back to about 57.3 in one tick.
    if (s < -1) s = -1;
    if (s > 1) s = 1;
    if (std::fabs(s) > spin.limit) spin.step = -spin.step;
    const double tilt = -std::sin(std::asin(s) + spin.step) * kDegreesPerRadian;
    kvoSetPTRZ(d->engine, pan, tilt, v.rotate, v.zoom);
}

// Plays a file or the page's content as a whole and tells the user what went wrong.
int PlayWhole(PluginInstanceData* d, const kvoMediaInfo& media, const std::string& shownName) {
    const int result = kvoPlayMedia(d->engine, media);
    // Set whatever the result, since ReportPlayResult has the user informed and OnLoadEnded warns
    // only while this is 0. It follows the play call because OnPreOpen clears it for each opening
    // the engine announces.
    d->contentPlayed = 1;
    ReportPlayResult(d, result, shownName);
    return result;
}

void OnTimer(PluginInstanceData* d, UINT_PTR timer) {
    // Checked on every timer message, whichever timer it is, so the replay depends on some timer
    // running. Zero seconds turns it off. The comparison is strict: with 60 the replay comes once
    // 61 whole seconds have been counted.
    if (d->refreshSeconds != 0 && static_cast<int64_t>(std::time(nullptr)) - d->refreshStart >
                                      static_cast<int64_t>(d->refreshSeconds)) {
        d->mainMedia.flags |= kFlagScript | kFlagRefresh;
        // The count restarts before the play, so a timer message handled during a long play does
        // not start another one.
        d->refreshStart = static_cast<int64_t>(std::time(nullptr));
        PlayWhole(d, d->mainMedia, d->mainMedia.name);
    }
    if (timer == kStreamTimer) {
        if (DownloadEntry* e = d->downloads->FindShown(d->engine)) {
            std::string name = e->media.name;
            UrlToPath(name);
            std::string text = name + ": decompressing";
            // The cast to unsigned char is needed because tolower is undefined for negative
            // values, which accented characters have where char is signed.
            for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            Status(d, text);
        }
    } else if (timer == 101 || timer == 102 || timer == 103) {
        if (d->autospin == 1) AutospinStep(d);
    } else {
        int method = 0;
        // With this method the hot spot that counts is the one at the middle of the window, not
        // the one under the mouse, so the status is refreshed by the timer instead of by mouse
        // movement.
        if (kvoGetUIMethod(d->engine, &method) == KVO_OK && method == 2) {
            RECT r{};
            GetClientRect(d->window, &r);
            StatusOfHotSpotAt(d, r.right / 2, r.bottom / 2);
        }
    }
}

void OnMouseActivate(PluginInstanceData* d) {
    if (d->loadUnmatched != 0 || d->backgroundPalette != 0) return;
    // The order matters because palettes realized first get first choice of the system's colours.
    // All other instances are first made background, then this one realizes its palette as the
    // foreground, and only then do the others map themselves to what is left.
    for (PluginInstanceData* p = Module().instances; p; p = p->next) {
        if (p != d && p->engine) kvoSetBackgndPalette(p->engine, 1);
    }
    kvoSetBackgndPalette(d->engine, 0);
    kvoRealizePal(d->engine);
    for (PluginInstanceData* p = Module().instances; p; p = p->next) {
        if (p != d && p->engine) kvoRealizePal(p->engine);
    }
}

void OnWindowPosChanging(PluginInstanceData* d, WINDOWPOS* pos) {
    // Embedded windows are placed by the page and stay untouched. For the others the structure is
    // changed in place, before the message is passed on, and the system uses the changed values.
    if (!pos || d->mode == NP_EMBED || !d->parentWindow) return;
    RECT parent{};
    GetClientRect(d->parentWindow, &parent);
    const int W = parent.right, H = parent.bottom;
    if (!(pos->flags & SWP_NOSIZE)) {
        // A request for 800 by 600 in a parent of 1024 by 768 becomes 640 by 480 at (192, 144). A
        // parent smaller than the limits sets the size instead.
        pos->cx = std::min(std::min(pos->cx, W), 640);
        pos->cy = std::min(std::min(pos->cy, H), 480);
        pos->x = (W - pos->cx) / 2;
        pos->y = (H - pos->cy) / 2;
        // Without this the system would ignore the new x and y when the caller asked for a change
        // of size alone, and the window would end up off centre.
        pos->flags &= ~SWP_NOMOVE;
    } else if (!(pos->flags & SWP_NOMOVE)) {
        // A plain move keeps the present size, so the centre is worked out from the current client
        // area and the requested position is dropped.
        RECT client{};
        GetClientRect(d->window, &client);
        pos->x = (W - client.right) / 2;
        pos->y = (H - client.bottom) / 2;
    }
}

// ---- notifications ----

void OnLoadEnded(PluginInstanceData* d, UINT message, int type) {
    DownloadEntry* e = d->downloads->FindByType(d->engine, type);
    // Stays 1 when no entry of this type is found, and goes back to 0 at the end when one was. The
    // input handlers read it: they hold back keys and clicks for a pending item only while it is
    // 0.
    d->loadUnmatched = 1;
    if (!e) return;
    Status(d, "Document: Done");
    if (!(e->media.flags & kFlagWholeFile) && e->stream) {
        KVOSTREAM gone = e->stream;
        // The entry gives up the stream before the engine destroys it, so a notification arriving
        // during that call cannot find a stream that is going away.
        e->stream = nullptr;
        kvoDestroyMediaStream(d->engine, gone);
        if (message == VN_MEDIAFAILED) {
            DownloadEnded(d);
            // Shown only if nothing has been played or reported since the last opening, which
            // spares the user a second message about the same failure.
            if (d->contentPlayed == 0)
                Warning(nullptr, nullptr, MB_ICONWARNING, "Failed to launch KUVO: %s.", e->media.name);
            // A script waiting for this item would otherwise wait for good, as the item will not
            // be shown.
            if (e->media.flags & kFlagScript) ReleaseWaitingScript(d);
        }
    }
    e->status &= ~kOpen;
    d->downloads->Remove(e);
    d->loadUnmatched = 0;
}

LRESULT OnPreCursor(PluginInstanceData* d, LPARAM lParam) {
    // Answering 1 keeps the engine from replacing the wait cursor while it is up.
    if (WaitCursorShown(d)) return 1;
    // The low word is the kind and the high word the index. The shift is done unsigned so that a
    // high word of 0x8000 or more does not turn negative. For 0x00100008 the kind is 8 and the
    // index 16, which selects slot 8.
    const int index = static_cast<int>(static_cast<unsigned>(lParam) >> 16);
    const int kind = static_cast<int>(lParam & 0xFFFF);
    if (kind != 8) return 0;
    int slot = -1;
    if (index >= 0 && index <= 7) slot = index;
    if (index == 16) slot = 8;
    if (index == 17) slot = 9;
    if (slot >= 0 && Module().cursors[slot]) SetCursor(Module().cursors[slot]);
    // For kind 8 the answer is 1 even when no cursor was loaded for the slot; the cursor then
    // stays as it is.
    return 1;
}

LRESULT OnNewTarget(PluginInstanceData* d, VN_HOTSPOTDRAW* draw) {
    if (!draw) return 0;
    // The hot spot's value is read as its time of creation in seconds. Going through unsigned
    // keeps values with the top bit set positive.
    const int64_t created = static_cast<int64_t>(static_cast<unsigned>(draw->hotSpot.value));
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    // The timeout is in days: 7 gives 604800 seconds. The product is formed in 64 bits so that a
    // large timeout does not overflow. A creation time in the future also counts as new.
    if (now - created < static_cast<int64_t>(d->newTimeout) * 86400) {
        if (draw->hdc && Module().newTargetIcon)
            DrawIcon(draw->hdc, draw->x, draw->y, Module().newTargetIcon);
        return 1;
    }
    // Changes the engine's own structure, so after the 0 answer the engine sees a link that is no
    // longer new as a panorama target.
    if (draw->hotSpot.target.type == kTypeUrl) draw->hotSpot.target.type = kTypePanorama;
    return 0;
}

// 0 or 1: the answer; -1: pass on.
int OnPreOpen(PluginInstanceData* d, kvoMediaInfo* m) {
    if (!m) return -1;
    m->name[sizeof(m->name) - 1] = 0;
    d->contentPlayed = 0;
    // The folder noted from a script's opening becomes the base at the first opening outside a
    // script, once the end or rewind of a script, or the noting itself, has made it valid.
    // Clearing the flag makes it apply once.
    if (d->pendingBaseValid == 1 && !(m->flags & kFlagScript) && d->pendingBaseFolder[0]) {
        d->pendingBaseValid = 0;
        SetBase(d, d->pendingBaseFolder);
    }
    const int t = m->type;
    // There is nothing for the engine to open here; 1 answers the notification and keeps it from
    // the browser's procedure.
    if (t == kTypeNull || t == kTypeProgram || t == kTypeCustom || t == kTypeExit) return 1;
    if (t == kTypeUrl) {
        std::string name = m->name;
        const std::string target = SplitTarget(name, "_self");
        std::string address;
        // A refused link is answered like a handled one, so the engine does not go on to open it
        // itself.
        if (!LinkAddress(d, name, address)) return 1;
        kvoMediaInfo copy = *m;
        std::memcpy(copy.name, address.c_str(), address.size() + 1);
        RequestMedia(d, copy, target.c_str());
        return 1;
    }
    const std::string resolved = ResolveLocation(m->name, d->baseFolder);
    // Local files are refused, except names registered through AddOwnName, such as the downloaded
    // copy OnNotFound is about to play.
    if (ReachesLocalFiles(d, resolved) && !IsOwnName(m->name)) return 1;
    if (t == kTypePanorama || t == kTypeScript) {
        if (!(m->flags & kFlagScript)) {
            // The engine is opening a downloaded copy. Relative names inside it belong to the
            // place it came from, so the base is taken from the resolved name, not from the folder
            // of the local file. Case is ignored, as in Windows file names.
            for (LocalCopyRecord* r = d->localCopies; r; r = r->next) {
                if (_stricmp(r->localFile, m->name) == 0) {
                    SetBase(d, FolderOf(r->resolvedName).value_or(""));
                    break;
                }
            }
            d->pendingBaseValid = 0;
        } else {
            // An opening by a script does not move the base yet, because the script's further
            // names still resolve against the present one. Its folder is only noted, and folders
            // on a drive are not.
            std::optional<std::string> folder = FolderOf(resolved);
            if (folder && folder->find(":\\") == std::string::npos &&
                CopyField(d->pendingBaseFolder, *folder)) {
                d->pendingBaseValid = 1;
            }
        }
    }
    return -1;
}

int OnNotFound(PluginInstanceData* d, kvoMediaInfo* m) {
    if (!m) return -1;
    m->name[sizeof(m->name) - 1] = 0;
    const int t = m->type;
    // Types without a file and empty names cannot be downloaded, so they are left to the next
    // procedure.
    if (t == kTypeProgram || t == kTypeCustom || t == kTypeNull || t == kTypeExit || !m->name[0]) return -1;
    const std::string name = m->name;
    kvoMediaInfo r = *m;
    const std::string resolved = ResolveLocation(name, d->baseFolder);
    if (name.find(":\\") != std::string::npos || name.find("\\\\") != std::string::npos ||
        ReachesLocalFiles(d, resolved)) {
        Warning(d->window, "Warning", MB_ICONWARNING, "Missing file : %s", name);
        return -1;
    }
    if (!CopyField(r.name, resolved)) return -1;
    DownloadList& list = *d->downloads;
    DownloadEntry* e = list.FindByName(d->engine, r.name);
    // Makes room for a new item of the same type: a kept entry is removed at once, any other is
    // marked done and stays in the list.
    auto retireShown = [&] {
        if (DownloadEntry* old = list.FindByType(d->engine, t)) {
            if (old->status & kKept) {
                list.Remove(old);
            } else {
                old->status |= kDone;
            }
        }
    };
    // The item was asked for ahead of need, as OnScriptCommand does, and the engine now wants it.
    // There are three cases: the whole file is on disk and is played; some data has arrived and
    // starts a stream; or nothing usable is there yet and the download goes on.
    if (e && (e->status & kRequested)) {
        // The engine's present request decides the flags, except for the whole-file one, which
        // describes how this download is already being gathered.
        e->media.flags = (m->flags & ~kFlagWholeFile) | (e->media.flags & kFlagWholeFile);
        if (e->localFile[0]) {
            e->status &= ~kRequested;
            // Everything the play needs is copied first, because the entry is removed before the
            // file is played.
            kvoMediaInfo copy = e->media;
            const std::string shown = e->media.name;
            std::memcpy(copy.name, e->localFile,
                        kFieldSize < sizeof(copy.name) ? kFieldSize : sizeof(copy.name));
            copy.name[sizeof(copy.name) - 1] = 0;
            if (e->media.flags & kFlagScript) RecordLocalCopy(d, e->localFile);
            // Must come before the play: OnPreOpen refuses a local path that is not registered as
            // one of our own names.
            AddOwnName(copy.name);
            list.Remove(e);
            PlayWhole(d, copy, shown);
            return 1;
        }
        // The item is not complete, so a playing script is held until VN_CONTENTSHOWN or a failed
        // load releases it.
        if (ScriptState(d) == kScriptPlaying) SetScriptState(d, kScriptWaiting);
        retireShown();
        e->status &= ~kRequested;
        // A whole-file item has to wait for its end, and without data there is nothing to feed a
        // stream. Answering 1 tells the engine the item is being taken care of.
        if ((e->media.flags & kFlagWholeFile) || e->dataSize == 0) return 1;
        kvoMediaInfo copy = e->media;
        if (kvoCreateMediaStream(d->engine, copy, &e->stream) != KVO_OK || !e->stream) {
            e->stream = nullptr;
            delete[] e->data;
            e->data = nullptr;
            e->dataSize = 0;
            return 0;
        }
        // The new stream first gets the data that arrived before the engine asked. The buffer is
        // then freed and its size set to 0, so the same bytes are not fed twice.
        kvoProcessStreamBlock(d->engine, e->stream, e->data, e->dataSize);
        delete[] e->data;
        e->data = nullptr;
        e->dataSize = 0;
        return 1;
    }
    if (e && e->media.type == t) return 1;  // already on its way
    retireShown();
    std::string itemName = r.name;
    std::string target;
    // Tells a name with an empty target ("a;") from one with no target at all; the latter reaches
    // RequestMedia as null.
    bool hasTarget = false;
    if (t == kTypePanorama) {
        if (itemName.find(';') != std::string::npos) {
            target = SplitTarget(itemName, nullptr);
            hasTarget = true;
        }
    } else if (t == kTypeScript) {
        list.RetireInstance(d->engine, 0);
    } else if (t == kTypeUrl) {
        target = SplitTarget(itemName, "_self");
        hasTarget = true;
        // A link is judged by the name as it was written, not by the resolved one, because
        // LinkAddress does its own resolving and must see a scheme or server path in its original
        // form.
        std::string original = name;
        SplitTarget(original, nullptr);
        std::string address;
        if (!LinkAddress(d, original, address)) return 1;
        itemName = address;
    }
    // Fits in each case: the name is either the one CopyField accepted, perhaps shortened by its
    // target, or an address whose length LinkAddress has checked.
    std::memcpy(r.name, itemName.c_str(), itemName.size() + 1);
    RequestMedia(d, r, hasTarget ? target.c_str() : nullptr);
    return 1;
}

void OnScriptCommand(PluginInstanceData* d, kvoScriptCmd* line) {
    if (!line) return;
    d->autospin = 0;
    line->media.name[sizeof(line->media.name) - 1] = 0;
    // The line is changed in place, so the engine opens the copy already on disk. OnPreRewind puts
    // the original name back, which lets this search match again on the next run.
    if (line->command == 7) {
        for (LocalCopyRecord* r = d->localCopies; r; r = r->next) {
            if (std::strcmp(r->originalName, line->media.name) == 0) {
                std::memcpy(line->media.name, r->localFile, sizeof(line->media.name) - 1);
                line->media.name[sizeof(line->media.name) - 1] = 0;
                break;
            }
        }
    }
    const int t = line->media.type;
    // Fetches an item before the script needs it. The entry made here is the one OnNotFound looks
    // up by name when the engine later misses the file.
    if (line->command == 16 && t != kTypeUrl && t != kTypeProgram && t != kTypeCustom && t != kTypeNull &&
        t != kTypeExit) {
        // An earlier advance request of the same type is given up first, even if the new name is
        // then refused below.
        d->downloads->RetireRequested(d->engine, t);
        kvoMediaInfo r = line->media;
        const std::string resolved = ResolveLocation(line->media.name, d->baseFolder);
        if (resolved.find(":\\") != std::string::npos || resolved.find("\\\\") != std::string::npos) return;
        if (ReachesLocalFiles(d, resolved) || !CopyField(r.name, resolved)) return;
        if (ScriptState(d) == kScriptPlaying) r.flags |= kFlagScript;
        if (d->loadAll) r.flags |= kFlagWholeFile;
        // Only panoramas and pictures may be fed to the engine as they arrive; other types are
        // gathered as whole files.
        if (t != kTypePanorama && t != kTypePicture) r.flags |= kFlagWholeFile;
        // The entry comes before the request to the browser, and if it cannot be made nothing is
        // asked for.
        if (!d->downloads->CreateRequested(d->engine, r)) return;
        std::string url = resolved;
        PathToUrl(url);
        NPNetscapeFuncs* b = Module().browser;
        // With a null target the browser delivers the data to the plug-in as a stream instead of
        // showing it in a window.
        if (b && b->geturl) b->geturl(d->npp, url.c_str(), nullptr);
    }
}

void OnPreRewind(PluginInstanceData* d) {
    int position = 0;
    if (kvoGetScriptPos(d->engine, &position) != KVO_OK) return;
    // Goes up to and including the current line, the part of the script whose names
    // OnScriptCommand may have replaced. A line that cannot be read is skipped and the rest are
    // still restored.
    for (int i = 0; i <= position; ++i) {
        kvoScriptCmd line{};
        if (kvoGetScriptCmd(d->engine, i, &line) != KVO_OK) continue;
        line.media.name[sizeof(line.media.name) - 1] = 0;
        for (LocalCopyRecord* r = d->localCopies; r; r = r->next) {
            if (std::strcmp(r->localFile, line.media.name) == 0) {
                std::memcpy(line.media.name, r->originalName, sizeof(line.media.name) - 1);
                line.media.name[sizeof(line.media.name) - 1] = 0;
                kvoSetScriptCmd(d->engine, i, line, 0);
                break;
            }
        }
    }
}

}  // namespace

// The outer of the two procedures: it sees input before the engine does. Returning without PassOn
// is how keys and clicks are withheld while an item is pending.
LRESULT CALLBACK PluginInstanceWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    PluginInstanceData* d = FindByWindow(window);
    if (!d) return DefWindowProcA(window, message, wParam, lParam);
    WNDPROC next = d->engineWindowProc;
    switch (message) {
        case WM_DESTROY: {
            // The instance data must not be used after this call. The window's procedure is read
            // afresh from the window instead, and the comparison with this procedure prevents
            // endless recursion should it still be installed.
            NPP_Destroy(d->npp, nullptr);
            // The browser's own procedure is back in place and sees the window go.
            WNDPROC own = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window, GWLP_WNDPROC));
            if (own && own != &PluginInstanceWndProc) CallWindowProcA(own, window, message, wParam, lParam);
            return 0;
        }
        case WM_CLOSE:
            NPP_Destroy(d->npp, nullptr);
            // Posted, not called, so that the close is handled after this procedure has returned,
            // by whatever procedure the window then has.
            PostMessageA(window, WM_CLOSE, wParam, lParam);
            return 0;
        case WM_SETCURSOR:
            if (WaitCursorShown(d)) {
                SetWaitCursor();
                return 0;
            }
            break;
        case WM_MOUSEACTIVATE:
            OnMouseActivate(d);
            break;
        case WM_WINDOWPOSCHANGING:
            OnWindowPosChanging(d, reinterpret_cast<WINDOWPOS*>(lParam));
            break;
        case WM_TIMER:
            OnTimer(d, wParam);
            break;
        case WM_KEYDOWN:
        case WM_KEYUP:
            if (d->loadUnmatched == 0) {
                if (Interacting(d)) d->autospin = 0;
                if (ShownItemPending(d)) return 0;
            }
            break;
        case WM_MOUSEMOVE:
            if (d->loadUnmatched == 0) {
                if (WaitCursorShown(d)) {
                    SetWaitCursor();
                    return 0;
                }
                // The casts to short keep coordinates left of or above the window negative: 0xFFFB
                // is -5, not 65531.
                StatusOfHotSpotAt(d, static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
            }
            break;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
            // With no load outstanding, a press takes the keyboard focus and goes on to the
            // engine. Otherwise it falls through to the check shared with the other button
            // messages.
            if (d->loadUnmatched == 1) {
                if (Interacting(d)) d->autospin = 0;
                SetFocus(window);
                break;
            }
            [[fallthrough]];
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONUP:
            if (d->loadUnmatched == 0 && ShownItemPending(d)) {
                SetWaitCursor();
                return 0;
            }
            break;
        case VN_CONTENTSHOWN:
            if (DownloadEntry* e = d->downloads->FindShown(d->engine)) {
                // An entry that still has its stream has not been through OnLoadEnded, so the end
                // of the download is signalled here, and a script that waited for the item may
                // continue.
                if (e->stream) DownloadEnded(d);
                if (e->media.flags & kFlagScript) ReleaseWaitingScript(d);
            }
            break;
        default:
            break;
    }
    return PassOn(next, window, message, wParam, lParam);
}

// The inner procedure: it answers the engine's notifications and hands what it does not answer to
// the browser's procedure. The handlers that return -1 use that value to ask for this.
LRESULT CALLBACK PluginWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    PluginInstanceData* d = FindByWindow(window);
    if (!d) return DefWindowProcA(window, message, wParam, lParam);
    WNDPROC next = d->browserWindowProc;
    switch (message) {
        case WM_QUERYNEWPALETTE:
            if (d->engine) kvoRealizePal(d->engine);
            break;
        case kSpeedChanged:
            for (PluginInstanceData* p = Module().instances; p; p = p->next) {
                // The sender already has the new speed. Its pointer is only compared here, not
                // followed.
                if (p != reinterpret_cast<PluginInstanceData*>(lParam) && p->engine) {
                    kvoSetNavigationSpeed(p->engine, Module().navigationSpeed);
                }
            }
            return 0;
        case VN_MEDIALOADED:
        case VN_MEDIAFAILED:
            OnLoadEnded(d, message, static_cast<int>(lParam));
            break;
        case VN_PRECURSOR:
            return OnPreCursor(d, lParam);
        case VN_DRAWTYPEICON:
        case VN_DRAWSELECTICON: {
            auto* draw = reinterpret_cast<VN_HOTSPOTDRAW*>(lParam);
            if (draw && draw->hotSpot.target.type == kTypeUrl && draw->hdc && Module().urlIcon) {
                DrawIcon(draw->hdc, draw->x, draw->y, Module().urlIcon);
                return 1;
            }
            return 0;
        }
        case VN_DRAWTARGETICON:
            return OnNewTarget(d, reinterpret_cast<VN_HOTSPOTDRAW*>(lParam));
        case VN_ACCEPTHOTSPOT: {
            auto* info = reinterpret_cast<kvoHotSpotInfo*>(lParam);
            return info && info->target.type == kTypeUrl ? 1 : 0;
        }
        case VN_DRAWLOGO:
            // The logo is suppressed while the view is autospinning.
            return d->autospin == 1 ? VN_ANSWER_NOLOGO : 0;
        case VN_PREOPENMEDIA: {
            const int answer = OnPreOpen(d, reinterpret_cast<kvoMediaInfo*>(lParam));
            if (answer >= 0) return answer;
            break;
        }
        case VN_MEDIANOTFOUND: {
            const int answer = OnNotFound(d, reinterpret_cast<kvoMediaInfo*>(lParam));
            if (answer >= 0) return answer;
            break;
        }
        case VN_SCRIPTSTOPPED:
            if (ScriptState(d) == kScriptPaused) d->downloads->RetireScript(d->engine, 1);
            break;
        case VN_SCRIPTSTARTED:
            if (ScriptState(d) == kScriptPlaying) d->downloads->RetireScript(d->engine, 0);
            break;
        case VN_HSTIMER:
            d->newTimeout = static_cast<int>(lParam);
            return 1;
        case VN_NAVSPEEDCHANGE:
            Module().navigationSpeed = static_cast<int>(lParam);
            // The speed is stored first because the handler reads it from the module. Posting lets
            // the engine finish this notification before the other instances are changed.
            PostMessageA(d->window, kSpeedChanged, 0, reinterpret_cast<LPARAM>(d));
            break;
        case VN_ERRORMESSAGE:
            // The engine has reported an error itself, so OnLoadEnded must not add its own
            // warning.
            d->contentPlayed = 1;
            break;
        case VN_SCRIPTCOMMAND:
            OnScriptCommand(d, reinterpret_cast<kvoScriptCmd*>(lParam));
            break;
        case VN_PREREWIND:
            OnPreRewind(d);
            // Arms the folder noted from the script, so the next opening outside a script resolves
            // against it; OnPreOpen ignores the flag if no folder was noted.
            d->pendingBaseValid = 1;
            break;
        case VN_SCRIPTENDED:
            d->pendingBaseValid = 1;
            break;
        default:
            break;
    }
    return PassOn(next, window, message, wParam, lParam);
}

LRESULT CALLBACK ParentWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    PluginInstanceData* d = FindByParent(window);
    if (!d) return DefWindowProcA(window, message, wParam, lParam);
    if (message == WM_SETFOCUS) {
        // Focus given to the parent is handed to the embedded plug-in. When wParam shows that it
        // comes from the plug-in window itself it is left alone, or the focus could not leave the
        // plug-in this way.
        if (d->mode == NP_EMBED && reinterpret_cast<HWND>(wParam) != d->window) SetFocus(d->window);
        return 0;
    }
    // The instance that keeps the parent's procedure may not be the first of the parent.
    WNDPROC next = nullptr;
    // If no instance holds the parent's procedure, next stays null and PassOn uses the default
    // handling.
    for (PluginInstanceData* p = Module().instances; p; p = p->next) {
        if (p->parentWindow == window && p->parentWindowProc) {
            next = p->parentWindowProc;
            break;
        }
    }
    return PassOn(next, window, message, wParam, lParam);
}

}  // namespace kuvo::plugin
