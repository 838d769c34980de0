#pragma once
// A small browser host of the plug-in interface for tests: it finds a plug-in by the content
// lists of its version block, calls its entry points, shows a page with embedded or full-page
// instances, streams fixture bytes or the answers of an HTTP server to them, serves the
// plug-in's URL requests and records its status texts. One browser a process.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "npapi/PluginInterface.h"

namespace kuvo::npapi {

// A plug-in library and the three lists of its version block (language 0409, code page 04E4).
struct PluginFile {
    std::string path;
    std::string mimeTypes;   // "MIMEType"
    std::string extensions;  // "FileExtents"
    std::string openNames;   // "FileOpenName"
    // The MIME type the plug-in lists at the position of this extension; empty when none.
    std::string MimeOfExtension(const std::string& extension) const;
    bool Takes(const std::string& mime) const;
};
std::vector<PluginFile> FindPlugins(const std::string& folder);

// Reads a plug-in's lists; false when the file has no "MIMEType" value.
bool ReadPluginFile(const std::string& path, PluginFile& out);

struct BrowserOptions {
    uint16_t browserTableSize = sizeof(NPNetscapeFuncs);
    uint16_t browserVersion = 0x0013;  // major 0, minor 19
    uint16_t pluginTableSize = sizeof(NPPluginFuncs);
};

// A request the plug-in made with NPN_GetURL.
struct UrlRequest {
    NPP npp;
    std::string url;
    bool hasTarget;
    std::string target;
};

// What one stream did.
struct StreamResult {
    NPError newStream = 0;
    uint16_t streamType = 0;
    std::vector<int32_t> writes;  // NPP_Write's answers, one a block
    bool aborted = false;         // a write answered -1 (the browser stops the stream)
    NPError destroyStream = 0;
    std::string localFile;  // named with NPP_StreamAsFile
};

// How a stream is delivered.
struct StreamPlan {
    std::string url;
    std::string mime;
    std::vector<uint8_t> bytes;
    int blockSize = 4096;
    int64_t expected = -1;  // NPStream::end; -1: the bytes' size
    // Offsets handed to NPP_Write, block by block; empty: the real ones.
    std::vector<int32_t> offsets;
    bool writeAfterAbort = false;  // keep writing after a -1 (a hostile browser)
    NPReason reason = NPRES_DONE;
    // Runs after the last write, before the local copy is named (what the page does meanwhile).
    std::function<void()> afterWrites;
    // Runs after each write with the number of bytes written so far.
    std::function<void(size_t)> afterEachWrite;
};

class TestBrowser {
public:
    struct Instance {
        NPP_t npp{};
        uint16_t mode = NP_EMBED;
        std::string mime;
        HWND window = nullptr;
        NPWindow record{};
        bool destroyed = false;
    };

    TestBrowser();
    ~TestBrowser();
    TestBrowser(const TestBrowser&) = delete;
    TestBrowser& operator=(const TestBrowser&) = delete;

    // Loads the library (its folder first on the search path, so that the libraries it imports
    // are found beside it), fills the entry table and initialises it. The result of the first
    // call that fails, else 0. getEntryPoints gets the entry table's result alone.
    NPError Load(const std::string& path, const BrowserOptions& options = {},
                 NPError* getEntryPoints = nullptr);
    NPError Shutdown();
    bool Loaded() const { return plugin_ != nullptr; }
    const NPPluginFuncs& Entries() const { return entries_; }
    const NPNetscapeFuncs& Services() const { return services_; }

    // The browser's top-level window and the page inside it (a child of the top-level window).
    HWND Frame() const { return frame_; }
    HWND Page() const { return page_; }
    void SetPageSize(int width, int height);

    Instance* New(const std::string& mime, uint16_t mode,
                  const std::vector<std::pair<std::string, std::string>>& attributes,
                  NPError* result = nullptr);
    // Makes the instance's window (embedded: at x, y in the page; full page: the page's client
    // area, x..height ignored) and hands it over.
    NPError Show(Instance* instance, int x = 0, int y = 0, int width = 320, int height = 240);
    // Only makes the window and fills the record (SetWindow hands it over).
    void MakeWindow(Instance* instance, int x, int y, int width, int height);
    // Hands a new window to an instance that has one.
    NPError NewWindow(Instance* instance, int x, int y, int width, int height);
    NPError SetWindow(Instance* instance);
    NPError Destroy(Instance* instance);
    // Destroys the instance's window (the plug-in learns of it through its procedures).
    void DestroyWindowOf(Instance* instance);

    StreamResult Stream(Instance* instance, const StreamPlan& plan);
    // Fetches an http(s) or file URL and streams it: an answer other than 200 becomes the
    // server's "text/html" error page; the MIME type comes from the server, or from the plug-in's
    // lists by the extension when the server does not know it. expected -1: Content-Length.
    StreamResult Fetch(Instance* instance, const std::string& url, int blockSize = 4096,
                       int64_t expected = -1);
    // Serves the requests without a target that have not been served (their streams may make
    // more); the number served.
    int ServeRequests(int blockSize = 4096);

    std::vector<UrlRequest> requests;
    size_t served = 0;
    std::vector<std::string> statusTexts;
    // Messages that reached the browser's own window procedure of the instance windows.
    std::vector<std::pair<HWND, UINT>> windowMessages;
    // Message boxes shown on this thread (answered with OK from a thread timer that runs in
    // their modal loops): caption, text.
    std::vector<std::pair<std::string, std::string>> boxes;
    // Popup menus tracked on this thread, closed from the same timer without a choice.
    int menus = 0;
    std::string cacheFolder;   // where local copies are written
    uint64_t memoryInUse = 0;  // NPN_MemAlloc bytes not freed
    int allocations = 0;

    // Dispatches the thread's pending messages.
    static void Pump();
    // The same but for the timers' (whose ticks a test gives itself).
    static void PumpWithoutTimers();
    static TestBrowser* Current();

private:
    std::string LocalCopyName(const std::string& url);

    HMODULE plugin_ = nullptr;
    NPPluginFuncs entries_{};
    NPNetscapeFuncs services_{};
    NP_ShutdownProc shutdown_ = nullptr;
    HWND frame_ = nullptr;
    HWND page_ = nullptr;
    std::vector<std::unique_ptr<Instance>> instances_;
    int copies_ = 0;
    UINT_PTR boxTimer_ = 0;
};

}  // namespace kuvo::npapi
