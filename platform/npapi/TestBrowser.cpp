/*
 * Plays the browser's part for a plug-in library: it loads the library, exchanges function tables
 * with it, creates instances with real windows and feeds them streams. Load has to succeed before
 * New, and streams go to an instance that New returned. Calls from the plug-in arrive in plain
 * functions that find the browser through g_browser and record what was asked. URL requests wait
 * in a list until ServeRequests passes them to Fetch, which gathers bytes and a MIME type and
 * hands both to Stream. Meanwhile a timer answers message boxes and menus, so that their modal
 * loops end.
 */
#include "TestBrowser.h"

#include <wininet.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace kuvo::npapi {
namespace {

// The service callbacks and window procedures get no pointer to the browser, so they reach it
// here. The browser constructed last is the one they record into.
TestBrowser* g_browser = nullptr;
constexpr const char* kFrameClass = "KuvoTestBrowserFrame";
constexpr const char* kPageClass = "KuvoTestBrowserPage";
constexpr const char* kPluginWindowClass = "KuvoTestPluginWindow";

// Empty parts are kept, because the lists of extensions and MIME types are matched by position:
// "a||b" gives "a", "" and "b", and an empty text gives one empty part.
std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t bar = text.find('|', start);
        parts.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return parts;
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string VersionString(const std::vector<char>& block, const char* name) {
    char* value = nullptr;
    UINT length = 0;
    // The value is looked up under this one language and code page block. A file that keeps its
    // strings under another block gives an empty result.
    const std::string key = std::string("\\StringFileInfo\\040904E4\\") + name;
    if (!VerQueryValueA(block.data(), key.c_str(), reinterpret_cast<void**>(&value), &length) || !value)
        return {};
    return std::string(value, strnlen(value, length));
}

// ---- the browser's services ----

NPError NP_CALL GetUrl(NPP npp, const char* url, const char* target) {
    // The URL is only noted here and nothing is fetched inside the plug-in's call. A null target
    // is kept apart from an empty one through the flag, since ServeRequests skips every request
    // that has a target.
    if (!g_browser || !url) return NPERR_GENERIC_ERROR;
    g_browser->requests.push_back({npp, url, target != nullptr, target ? target : ""});
    return NPERR_NO_ERROR;
}

void NP_CALL Status(NPP, const char* text) {
    if (g_browser) g_browser->statusTexts.push_back(text ? text : "");
}

// Each block carries its size in front, so that the bytes in use are known.
void* NP_CALL MemAlloc(uint32_t size) {
    // The header takes 16 bytes, two uint64_t slots, which keeps the alignment malloc gives. A
    // request for 100 bytes allocates 116, counts 100 and returns the address 16 bytes in.
    auto* block = static_cast<uint64_t*>(std::malloc(size + 16));
    if (!block) return nullptr;
    block[0] = size;
    if (g_browser) {
        g_browser->memoryInUse += size;
        ++g_browser->allocations;
    }
    return block + 2;
}

void NP_CALL MemFree(void* p) {
    if (!p) return;
    // The pointer must come from MemAlloc, because the size is read from the header in front of
    // it.
    uint64_t* block = static_cast<uint64_t*>(p) - 2;
    if (g_browser) {
        g_browser->memoryInUse -= block[0];
        --g_browser->allocations;
    }
    std::free(block);
}

LRESULT CALLBACK PluginWindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    // Records the messages that get this far. If the plug-in replaces the window procedure, these
    // are the ones it passes on.
    if (g_browser && (m >= WM_USER || m == WM_CLOSE || m == WM_DESTROY || m == WM_SETFOCUS)) {
        g_browser->windowMessages.push_back({w, m});
    }
    return DefWindowProcA(w, m, wp, lp);
}

// Called for each top-level window of the thread. Every path returns TRUE, so one pass can deal
// with several open boxes and menus.
BOOL CALLBACK AnswerBox(HWND window, LPARAM) {
    char cls[16] = {};
    GetClassNameA(window, cls, sizeof(cls));
    if (!IsWindowVisible(window)) return TRUE;
    // A context menu that the engine tracks waits for a choice that nobody here makes.
    if (std::strcmp(cls, "#32768") == 0) {
        if (g_browser) ++g_browser->menus;
        EndMenu();
        return TRUE;
    }
    if (std::strcmp(cls, "#32770") != 0) return TRUE;
    char caption[256] = {}, text[1024] = {};
    GetWindowTextA(window, caption, sizeof(caption));
    // The static text of a message box has this control identifier.
    GetDlgItemTextA(window, 0xFFFF, text, sizeof(text));
    if (g_browser) g_browser->boxes.push_back({caption, text});
    SendMessageA(window, WM_COMMAND, IDOK, 0);
    return TRUE;
}

// A modal loop dispatches timer messages too, so this runs even while a call into the plug-in is
// stuck in a message box.
void CALLBACK BoxTimer(HWND, UINT, UINT_PTR, DWORD) { EnumThreadWindows(GetCurrentThreadId(), AnswerBox, 0); }

void RegisterClasses() {
    // Window classes stay registered for the whole process, so a second browser must not register
    // them again.
    static bool done = false;
    if (done) return;
    done = true;
    WNDCLASSA wc{};
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = kFrameClass;
    RegisterClassA(&wc);
    wc.lpszClassName = kPageClass;
    RegisterClassA(&wc);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpfnWndProc = PluginWindowProc;
    wc.lpszClassName = kPluginWindowClass;
    RegisterClassA(&wc);
}

std::string FileUrlToPath(std::string url) {
    size_t skip = 5;
    while (skip < url.size() && url[skip] == '/') ++skip;
    if (skip - 5 == 2) skip -= 2;  // file://server/share: a server path
    std::string path;
    for (size_t i = skip; i < url.size(); ++i) {
        // An escape needs two hexadecimal digits, otherwise the percent sign is copied as it
        // stands. A decoded character is added unchanged, so %2F gives a forward slash and not a
        // backslash.
        if (url[i] == '%' && i + 2 < url.size() && std::isxdigit(static_cast<unsigned char>(url[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(url[i + 2]))) {
            path += static_cast<char>(std::stoi(url.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            path += url[i] == '/' ? '\\' : url[i] == '|' ? ':' : url[i];
        }
    }
    return path;
}

}  // namespace

// ---- plug-in files ----

std::string PluginFile::MimeOfExtension(const std::string& extension) const {
    const std::vector<std::string> exts = Split(extensions), mimes = Split(mimeTypes);
    // Entry i of one list belongs to entry i of the other. The shorter list sets the end, and the
    // first match wins.
    for (size_t i = 0; i < exts.size() && i < mimes.size(); ++i) {
        if (Lower(exts[i]) == Lower(extension)) return mimes[i];
    }
    return {};
}

bool PluginFile::Takes(const std::string& mime) const {
    for (const std::string& m : Split(mimeTypes)) {
        if (Lower(m) == Lower(mime)) return true;
    }
    return false;
}

// Reads the version resource without running any of the library's code. The result is true only if
// MIME types are listed; when they are missing, the other fields of out have been overwritten all
// the same.
bool ReadPluginFile(const std::string& path, PluginFile& out) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    if (!size) return false;
    std::vector<char> block(size);
    if (!GetFileVersionInfoA(path.c_str(), 0, size, block.data())) return false;
    out.path = path;
    out.mimeTypes = VersionString(block, "MIMEType");
    out.extensions = VersionString(block, "FileExtents");
    out.openNames = VersionString(block, "FileOpenName");
    return !out.mimeTypes.empty();
}

std::vector<PluginFile> FindPlugins(const std::string& folder) {
    std::vector<PluginFile> found;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((folder + "\\*.dll").c_str(), &fd);
    // A missing folder and a folder without libraries both give an empty list.
    if (h == INVALID_HANDLE_VALUE) return found;
    do {
        PluginFile f;
        if (ReadPluginFile(folder + "\\" + fd.cFileName, f)) found.push_back(f);
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    return found;
}

// ---- the browser ----

TestBrowser::TestBrowser() {
    // Set before any window exists, so that the callbacks can already record.
    g_browser = this;
    RegisterClasses();
    frame_ = CreateWindowA(kFrameClass, "Kuvo test browser", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                           1024, 768, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    page_ = CreateWindowA(kPageClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 1024, 768, frame_,
                          nullptr, GetModuleHandleA(nullptr), nullptr);
    boxTimer_ = SetTimer(nullptr, 0, 10, BoxTimer);
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    // The process identifier in the name keeps test programs that run side by side out of each
    // other's files.
    cacheFolder = std::string(temp) + "kuvo_browser_" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(cacheFolder.c_str(), nullptr);
}

TestBrowser::~TestBrowser() {
    // Instances go first, because their destroy function lies in the library that Shutdown
    // unloads. g_browser is cleared at the very end, so that what the plug-in frees or reports on
    // the way is still counted.
    for (auto& i : instances_) {
        if (!i->destroyed && plugin_) Destroy(i.get());
    }
    Shutdown();
    if (frame_) DestroyWindow(frame_);
    KillTimer(nullptr, boxTimer_);
    Pump();
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((cacheFolder + "\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        // The listing includes the entries for the folder itself and its parent, on which
        // DeleteFileA merely fails. The folder must be empty before it can be removed.
        do {
            DeleteFileA((cacheFolder + "\\" + fd.cFileName).c_str());
        } while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    RemoveDirectoryA(cacheFolder.c_str());
    if (g_browser == this) g_browser = nullptr;
}

TestBrowser* TestBrowser::Current() { return g_browser; }

void TestBrowser::Pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

void TestBrowser::PumpWithoutTimers() {
    MSG msg;
    // A message filter covers one range, so two calls are needed to leave out WM_TIMER alone.
    // BoxTimer is not run by this loop either, so boxes stay unanswered unless another loop
    // dispatches timers.
    while (PeekMessageA(&msg, nullptr, 0, WM_TIMER - 1, PM_REMOVE) ||
           PeekMessageA(&msg, nullptr, WM_TIMER + 1, 0xFFFFFFFF, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

NPError TestBrowser::Load(const std::string& path, const BrowserOptions& options, NPError* getEntryPoints) {
    // One library is loaded at a time. The old one is shut down even if the new one then fails to
    // load.
    Shutdown();
    plugin_ = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!plugin_) return NPERR_MODULE_LOAD_FAILED_ERROR;
    auto entry = reinterpret_cast<NP_GetEntryPointsProc>(
        reinterpret_cast<void*>(GetProcAddress(plugin_, "NP_GetEntryPoints")));
    auto init = reinterpret_cast<NP_InitializeProc>(
        reinterpret_cast<void*>(GetProcAddress(plugin_, "NP_Initialize")));
    shutdown_ =
        reinterpret_cast<NP_ShutdownProc>(reinterpret_cast<void*>(GetProcAddress(plugin_, "NP_Shutdown")));
    if (!entry || !init || !shutdown_) {
        FreeLibrary(plugin_);
        plugin_ = nullptr;
        return NPERR_MODULE_LOAD_FAILED_ERROR;
    }
    entries_ = {};
    // The size is filled in before the call so that the plug-in can check it; the options let a
    // test offer a table of another size.
    entries_.size = options.pluginTableSize;
    NPError result = entry(&entries_);
    // Tells the caller which of the two calls failed. It is left untouched when the library or one
    // of its exports is missing.
    if (getEntryPoints) *getEntryPoints = result;
    if (result == NPERR_NO_ERROR) {
        // The table is a member and not a local, so its address stays valid if the plug-in keeps
        // it after NP_Initialize.
        services_ = {};
        services_.size = options.browserTableSize;
        services_.version = options.browserVersion;
        services_.geturl = GetUrl;
        services_.status = Status;
        services_.memalloc = MemAlloc;
        services_.memfree = MemFree;
        result = init(&services_);
    }
    // After a failed start the library is freed without a call to NP_Shutdown.
    if (result != NPERR_NO_ERROR) {
        FreeLibrary(plugin_);
        plugin_ = nullptr;
        shutdown_ = nullptr;
    }
    return result;
}

NPError TestBrowser::Shutdown() {
    // Without a library this does nothing, so repeated calls are harmless. Destroy instances
    // beforehand, since the entry table points into code that is unloaded here.
    if (!plugin_) return NPERR_NO_ERROR;
    const NPError result = shutdown_();
    FreeLibrary(plugin_);
    plugin_ = nullptr;
    shutdown_ = nullptr;
    return result;
}

void TestBrowser::SetPageSize(int width, int height) {
    // Plug-in windows and their records keep their size; a full-page instance picks up the new one
    // when MakeWindow runs again.
    SetWindowPos(frame_, nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_NOMOVE);
    SetWindowPos(page_, nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_NOMOVE);
}

TestBrowser::Instance* TestBrowser::New(const std::string& mime, uint16_t mode,
                                        const std::vector<std::pair<std::string, std::string>>& attributes,
                                        NPError* result) {
    // Allocated separately, so that the address of npp, by which the plug-in knows its instance,
    // stays the same while the list grows.
    auto instance = std::make_unique<Instance>();
    instance->mode = mode;
    instance->mime = mime;
    // Writable copies, as a browser hands them.
    std::vector<std::vector<char>> names, values;
    std::vector<char*> argn, argv;
    for (const auto& a : attributes) {
        names.emplace_back(a.first.begin(), a.first.end());
        names.back().push_back(0);
        values.emplace_back(a.second.begin(), a.second.end());
        values.back().push_back(0);
    }
    // The pointers are collected in a second loop, once the vectors they point into have stopped
    // growing.
    for (size_t i = 0; i < attributes.size(); ++i) {
        argn.push_back(names[i].data());
        argv.push_back(values[i].data());
    }
    std::vector<char> type(mime.begin(), mime.end());
    type.push_back(0);
    const NPError r =
        entries_.newp(type.data(), &instance->npp, mode, static_cast<int16_t>(attributes.size()), argn.data(),
                      argv.data(), nullptr);
    if (result) *result = r;
    // The instance is kept and returned even if NPP_New reported an error, so the result, not the
    // pointer, tells whether it worked.
    instances_.push_back(std::move(instance));
    return instances_.back().get();
}

NPError TestBrowser::Show(Instance* instance, int x, int y, int width, int height) {
    MakeWindow(instance, x, y, width, height);
    return SetWindow(instance);
}

void TestBrowser::MakeWindow(Instance* instance, int x, int y, int width, int height) {
    // A full-page instance ignores the given place and fills the page. A client rectangle starts
    // at 0, so right and bottom are its width and height.
    if (instance->mode == NP_FULL) {
        RECT r{};
        GetClientRect(page_, &r);
        x = 0;
        y = 0;
        width = r.right;
        height = r.bottom;
    }
    instance->window = CreateWindowA(kPluginWindowClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, x, y,
                                     width, height, page_, nullptr, GetModuleHandleA(nullptr), nullptr);
    instance->record = {};
    instance->record.window = instance->window;
    instance->record.x = x;
    instance->record.y = y;
    instance->record.width = static_cast<uint32_t>(width);
    instance->record.height = static_cast<uint32_t>(height);
}

NPError TestBrowser::NewWindow(Instance* instance, int x, int y, int width, int height) {
    HWND old = instance->window;
    // The plug-in is told of the new window while the old one still exists; the old one is
    // destroyed only afterwards.
    const NPError r = Show(instance, x, y, width, height);
    if (old) DestroyWindow(old);
    return r;
}

NPError TestBrowser::SetWindow(Instance* instance) {
    return entries_.setwindow(&instance->npp, &instance->record);
}

NPError TestBrowser::Destroy(Instance* instance) {
    // Marked before the call, so that neither the destructor nor ServeRequests uses the instance
    // again. The window outlives the plug-in's destroy function, which can therefore still work
    // with it.
    instance->destroyed = true;
    const NPError r = entries_.destroy(&instance->npp, nullptr);
    if (instance->window) DestroyWindow(instance->window);
    instance->window = nullptr;
    return r;
}

// Takes the window away without telling the plug-in. The record keeps the old handle until
// MakeWindow fills it anew.
void TestBrowser::DestroyWindowOf(Instance* instance) {
    if (instance->window) DestroyWindow(instance->window);
    instance->window = nullptr;
}

// With the counter at 3, "dir/my map.txt?x=1" gives 3_my_map.txt_x_1 in the cache folder. The
// counter keeps equal names apart, and a URL that ends in a slash is named "item".
std::string TestBrowser::LocalCopyName(const std::string& url) {
    std::string tail =
        url.substr(url.find_last_of("/\\") == std::string::npos ? 0 : url.find_last_of("/\\") + 1);
    std::string safe;
    for (char c : tail) safe += std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' ? c : '_';
    if (safe.empty()) safe = "item";
    return cacheFolder + "\\" + std::to_string(++copies_) + "_" + safe.substr(0, 60);
}

StreamResult TestBrowser::Stream(Instance* instance, const StreamPlan& plan) {
    StreamResult r;
    NPStream stream{};
    stream.url = plan.url.c_str();
    // A negative expected size stands for the real one. Zero tells the plug-in that the size is
    // unknown, and other values let the announced size differ from what is sent.
    stream.end =
        static_cast<uint32_t>(plan.expected < 0 ? static_cast<int64_t>(plan.bytes.size()) : plan.expected);
    std::vector<char> mime(plan.mime.begin(), plan.mime.end());
    mime.push_back(0);
    r.streamType = NP_NORMAL;
    r.newStream = entries_.newstream(&instance->npp, mime.data(), &stream, 0, &r.streamType);
    // A refused stream was never opened, so it gets no NPP_DestroyStream.
    if (r.newStream != NPERR_NO_ERROR) return r;
    size_t at = 0;
    for (size_t block = 0; at < plan.bytes.size(); ++block) {
        // At least one byte is sent per block, or the loop would not advance. Ten bytes with a
        // block size of 4 go out as 4, 4 and 2.
        const int n = static_cast<int>(std::min<size_t>(std::max(plan.blockSize, 1), plan.bytes.size() - at));
        if (entries_.writeready(&instance->npp, &stream) <= 0) break;
        // Planned offsets change what the plug-in is told, not which bytes it gets: with offsets 0
        // and 8 and blocks of 4, bytes 4 to 7 are announced at 8.
        const int32_t offset = block < plan.offsets.size() ? plan.offsets[block] : static_cast<int32_t>(at);
        // The buffer has exactly the size of the block and is gone after this round, so the
        // plug-in has to copy what it wants to keep.
        std::vector<uint8_t> copy(plan.bytes.begin() + at, plan.bytes.begin() + at + n);
        const int32_t written = entries_.write(&instance->npp, &stream, offset, n, copy.data());
        r.writes.push_back(written);
        // Moves on by the whole block whatever the plug-in reports; a smaller count does not make
        // the rest come again.
        at += n;
        if (plan.afterEachWrite) plan.afterEachWrite(at);
        if (written < 0) {
            r.aborted = true;
            if (!plan.writeAfterAbort) break;
        }
    }
    if (plan.afterWrites) plan.afterWrites();
    // The type is the one the plug-in chose in NPP_NewStream. A local file is passed under its own
    // path, other data is first written to the cache folder.
    if (!r.aborted && (r.streamType == NP_ASFILE || r.streamType == NP_ASFILEONLY)) {
        if (plan.url.rfind("file:", 0) == 0) {
            r.localFile = FileUrlToPath(plan.url);
        } else {
            r.localFile = LocalCopyName(plan.url);
            // The temporary stream is closed at the end of this statement, so the file is complete
            // when the plug-in opens it.
            std::ofstream(r.localFile, std::ios::binary)
                .write(reinterpret_cast<const char*>(plan.bytes.data()),
                       static_cast<std::streamsize>(plan.bytes.size()));
        }
        entries_.asfile(&instance->npp, &stream, r.localFile.c_str());
    }
    r.destroyStream =
        entries_.destroystream(&instance->npp, &stream, r.aborted ? NPRES_NETWORK_ERR : plan.reason);
    return r;
}

StreamResult TestBrowser::Fetch(Instance* instance, const std::string& url, int blockSize, int64_t expected) {
    StreamPlan plan;
    plan.url = url;
    plan.blockSize = blockSize;
    plan.expected = expected;
    std::string extension;
    const size_t dot = url.find_last_of('.');
    // A dot counts only behind the last slash: "a/b.txt" gives "txt", "dir.v2/readme" gives none.
    if (dot != std::string::npos && url.find_first_of("/\\", dot) == std::string::npos)
        extension = url.substr(dot + 1);
    PluginFile lists;
    if (plugin_) {
        char path[MAX_PATH] = {};
        GetModuleFileNameA(plugin_, path, MAX_PATH);
        ReadPluginFile(path, lists);
    }
    if (Lower(url).rfind("file:", 0) == 0) {
        std::ifstream in(FileUrlToPath(url), std::ios::binary);
        // A missing file still reaches the plug-in, as an HTML page with a matching MIME type, and
        // not as a failed stream.
        if (!in) {
            plan.mime = "text/html";
            const std::string page = "<html><body>File not found</body></html>";
            plan.bytes.assign(page.begin(), page.end());
        } else {
            plan.bytes.assign(std::istreambuf_iterator<char>(in), {});
            plan.mime = lists.MimeOfExtension(extension);
            if (plan.mime.empty()) plan.mime = "application/octet-stream";
        }
        return Stream(instance, plan);
    }
    HINTERNET net = InternetOpenA("Kuvo test browser", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    HINTERNET request = net ? InternetOpenUrlA(net, url.c_str(), nullptr, 0,
                                               INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0)
                            : nullptr;
    StreamResult failed;
    if (!request) {
        if (net) InternetCloseHandle(net);
        failed.newStream = NPERR_GENERIC_ERROR;
        return failed;
    }
    DWORD status = 0, length = sizeof(status);
    HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &length, nullptr);
    char type[256] = {};
    // The first query changed length, so it must be set to the buffer's size again.
    length = sizeof(type);
    if (!HttpQueryInfoA(request, HTTP_QUERY_CONTENT_TYPE, type, &length, nullptr)) type[0] = 0;
    std::string mime = type;
    // "Text/HTML; charset=utf-8" becomes "text/html"; without a semicolon the whole value is
    // taken.
    mime = Lower(mime.substr(0, mime.find(';')));
    char buffer[65536];
    DWORD got = 0;
    // A successful read of zero bytes marks the end. The whole body is collected before the first
    // block goes to the plug-in.
    while (InternetReadFile(request, buffer, sizeof(buffer), &got) && got)
        plan.bytes.insert(plan.bytes.end(), buffer, buffer + got);
    InternetCloseHandle(request);
    InternetCloseHandle(net);
    // The body of an error answer is delivered too, but as HTML. For a good answer the plug-in's
    // own list is asked only if the server's type is missing or generic.
    if (status != 200) {
        mime = "text/html";
    } else if (mime.empty() || mime == "application/octet-stream") {
        const std::string listed = lists.MimeOfExtension(extension);
        if (!listed.empty()) mime = listed;
    }
    plan.mime = mime;
    return Stream(instance, plan);
}

int TestBrowser::ServeRequests(int blockSize) {
    int count = 0;
    while (served < requests.size()) {
        // Copied, because the plug-in may request more URLs during Fetch and the list may then
        // move in memory. Such new requests are served by this same loop.
        const UrlRequest request = requests[served++];
        if (request.hasTarget) continue;
        Instance* instance = nullptr;
        for (auto& i : instances_) {
            if (&i->npp == request.npp && !i->destroyed) instance = i.get();
        }
        if (!instance) continue;
        // Without a colon, find returns npos and adding 1 wraps to 0, so the scheme is empty and
        // the request is skipped.
        const std::string scheme = Lower(request.url.substr(0, request.url.find(':') + 1));
        if (scheme != "http:" && scheme != "https:" && scheme != "file:") continue;
        Fetch(instance, request.url, blockSize);
        // Counts the requests handed to Fetch, whether or not they succeeded.
        ++count;
    }
    return count;
}

}  // namespace kuvo::npapi
