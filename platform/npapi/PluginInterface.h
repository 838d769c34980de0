#pragma once
// The browser plug-in interface as this suite's plug-in and test browser use it: the instance and
// stream records, the window and print records, the plug-in's entry table and the browser's
// service table. Only what the plug-in calls is declared; the browser table's other slots are
// kept as reserved pointers so that its size and slot positions stay those of the interface.
#include <windows.h>

#include <cstdint>

#define NP_CALL WINAPI

typedef int16_t NPError;
typedef int16_t NPReason;
typedef unsigned char NPBool;
typedef char* NPMIMEType;

// Error results of the interface.
constexpr NPError NPERR_NO_ERROR = 0;
constexpr NPError NPERR_GENERIC_ERROR = 1;
constexpr NPError NPERR_INVALID_INSTANCE_ERROR = 2;
constexpr NPError NPERR_INVALID_FUNCTABLE_ERROR = 3;
constexpr NPError NPERR_MODULE_LOAD_FAILED_ERROR = 4;
constexpr NPError NPERR_OUT_OF_MEMORY_ERROR = 5;
constexpr NPError NPERR_INCOMPATIBLE_VERSION_ERROR = 8;

// Why a stream ended.
constexpr NPReason NPRES_DONE = 0;
constexpr NPReason NPRES_NETWORK_ERR = 1;
constexpr NPReason NPRES_USER_BREAK = 2;

// Instance modes of NPP_New and print modes of NPP_Print.
constexpr uint16_t NP_EMBED = 1;
constexpr uint16_t NP_FULL = 2;

// Stream delivery types the plug-in may ask for in NPP_NewStream.
constexpr uint16_t NP_NORMAL = 1;
constexpr uint16_t NP_SEEK = 2;
constexpr uint16_t NP_ASFILE = 3;
constexpr uint16_t NP_ASFILEONLY = 4;

// An instance: the plug-in's private data and the browser's.
struct NPP_t {
    void* pdata;
    void* ndata;
};
typedef NPP_t* NPP;

struct NPStream {
    void* pdata;
    void* ndata;
    const char* url;
    uint32_t end;  // expected size in bytes, 0 when unknown
    uint32_t lastmodified;
    void* notifyData;
};

struct NPSavedData {
    int32_t len;
    void* buf;
};

struct NPRect {
    uint16_t top;
    uint16_t left;
    uint16_t bottom;
    uint16_t right;
};

// The plug-in's window: a window handle, its place in the page and its clip.
struct NPWindow {
    void* window;
    int32_t x;
    int32_t y;
    uint32_t width;
    uint32_t height;
    NPRect clipRect;
    int32_t type;
};

struct NPFullPrint {
    NPBool pluginPrinted;  // set by the plug-in when it printed the page itself
    NPBool printOne;
    void* platformPrint;
};

struct NPEmbedPrint {
    NPWindow window;      // in the printer's coordinates
    void* platformPrint;  // the printer's device context
};

struct NPPrint {
    uint16_t mode;  // NP_FULL or NP_EMBED
    union {
        NPFullPrint fullPrint;
        NPEmbedPrint embedPrint;
    } print;
};

// The plug-in's callbacks.
typedef NPError(NP_CALL* NPP_NewProc)(NPMIMEType type, NPP instance, uint16_t mode, int16_t argc,
                                      char* argn[], char* argv[], NPSavedData* saved);
typedef NPError(NP_CALL* NPP_DestroyProc)(NPP instance, NPSavedData** save);
typedef NPError(NP_CALL* NPP_SetWindowProc)(NPP instance, NPWindow* window);
typedef NPError(NP_CALL* NPP_NewStreamProc)(NPP instance, NPMIMEType type, NPStream* stream, NPBool seekable,
                                            uint16_t* stype);
typedef NPError(NP_CALL* NPP_DestroyStreamProc)(NPP instance, NPStream* stream, NPReason reason);
typedef void(NP_CALL* NPP_StreamAsFileProc)(NPP instance, NPStream* stream, const char* fname);
typedef int32_t(NP_CALL* NPP_WriteReadyProc)(NPP instance, NPStream* stream);
typedef int32_t(NP_CALL* NPP_WriteProc)(NPP instance, NPStream* stream, int32_t offset, int32_t len,
                                        void* buffer);
typedef void(NP_CALL* NPP_PrintProc)(NPP instance, NPPrint* print);
typedef int16_t(NP_CALL* NPP_HandleEventProc)(NPP instance, void* event);

struct NPPluginFuncs {
    uint16_t size;
    uint16_t version;
    NPP_NewProc newp;
    NPP_DestroyProc destroy;
    NPP_SetWindowProc setwindow;
    NPP_NewStreamProc newstream;
    NPP_DestroyStreamProc destroystream;
    NPP_StreamAsFileProc asfile;
    NPP_WriteReadyProc writeready;
    NPP_WriteProc write;
    NPP_PrintProc print;
    NPP_HandleEventProc event;
};

// The browser's services the plug-in uses.
typedef NPError(NP_CALL* NPN_GetURLProc)(NPP instance, const char* url, const char* target);
typedef void(NP_CALL* NPN_StatusProc)(NPP instance, const char* message);
typedef void*(NP_CALL* NPN_MemAllocProc)(uint32_t size);
typedef void(NP_CALL* NPN_MemFreeProc)(void* ptr);
typedef void (*NPN_Reserved)();

struct NPNetscapeFuncs {
    uint16_t size;
    uint16_t version;  // major version in the high byte
    NPN_GetURLProc geturl;
    NPN_Reserved reserved1[5];
    NPN_StatusProc status;
    NPN_Reserved reserved7;
    NPN_MemAllocProc memalloc;
    NPN_MemFreeProc memfree;
    NPN_Reserved reserved10[2];
};

// The plug-in library's three exports, by name.
typedef NPError(NP_CALL* NP_GetEntryPointsProc)(NPPluginFuncs* table);
typedef NPError(NP_CALL* NP_InitializeProc)(NPNetscapeFuncs* browser);
typedef NPError(NP_CALL* NP_ShutdownProc)();
