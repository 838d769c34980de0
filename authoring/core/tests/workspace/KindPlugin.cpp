// The test plug-in libraries of the workspace tests: one class of one kind per library, chosen
// by the build (KUVO_KIND_...), with the names and codes the registry tests expect. The hemi
// stitcher also works through the host interface from inside its own library: it reads the host
// information and the open scenes into the host's value store, reports progress, and keeps
// reporting while the value 'hold' is stored until the host answers that it must stop.
#include <windows.h>

#include <cstdio>
#include <string>

#include "TestScene.h"
#include "base/PluginBase.h"
#include "base/interfaces/PluginInterfaces.h"

namespace {

using namespace kuvo;

// The build supplies only the first 32 bits of the class id; the rest is fixed. Each library that
// is to be registered beside the others therefore needs its own KUVO_TEST_CLASS value, or two of
// them share one id.
constexpr GUID kClass = GUID{KUVO_TEST_CLASS, 0x1515, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x15}};

// What each library of a kind declares (KUVO_VARIANT).
#if defined(KUVO_KIND_SCENE) && KUVO_VARIANT == 1
#define KUVO_SCENE_ARGS                                                                                    \
    FourCC("fish"), "Fisheye",                                                                             \
        {{FourCC("f3sh"), "3 Shots"}, {FourCC("fhmi"), "1-Shot Fisheye"}, {FourCC("f12s"), "12 Shots"}}, { \
        FourCC("flat")                                                                                     \
    }
#elif defined(KUVO_KIND_SCENE) && KUVO_VARIANT == 2
// Takes the scene code 'fish' that variant 1 uses too, under another name and with other shot
// types. Both trailing lists are left out here, so the TestScene constructor has to accept three
// arguments.
#define KUVO_SCENE_ARGS                                                  \
    FourCC("fish"), "Zebra Fish", {                                      \
        {FourCC("angl"), "angled"}, { FourCC("2hmi"), "2-Shot Fisheye" } \
    }
#elif defined(KUVO_KIND_SCENE) && KUVO_VARIANT == 3
// No loader variant below declares 'none' as its kind or 'xyz ' as a suffix.
#define KUVO_SCENE_ARGS \
    FourCC("dead"), "Unfed", {{FourCC("dead"), "Dead"}}, {FourCC("none")}, { FourCC("xyz ") }
#elif defined(KUVO_KIND_SCENE) && KUVO_VARIANT == 4
// The empty fourth list has to stay: without it 'bmp ' would move from the fifth argument to the
// fourth.
#define KUVO_SCENE_ARGS \
    FourCC("flat"), "Flat Images", {{FourCC("flat"), "Flat"}}, {}, { FourCC("bmp ") }
#elif defined(KUVO_KIND_LOADER) && KUVO_VARIANT == 1
#define KUVO_LOADER_KIND FourCC("flat")
// 'jpg ' is listed twice and nothing below removes the repeat, so GetLoaderInfo answers three
// suffixes for two distinct ones. Codes have four characters, hence the space after three letters.
#define KUVO_LOADER_SUFFIXES FourCC("jpg "), FourCC("jpeg"), FourCC("jpg ")
#elif defined(KUVO_KIND_LOADER) && KUVO_VARIANT == 2
#define KUVO_LOADER_KIND FourCC("kuvo")
// 'jpg ' is claimed by variant 1 as well, but with another output kind, so the suffix alone does
// not settle which loader is meant.
#define KUVO_LOADER_SUFFIXES FourCC("jpg "), FourCC("bmp ")
#elif defined(KUVO_KIND_AUTO_STITCHER) && KUVO_VARIANT == 1
// The codes are shot types of the scene variants: 'fhmi' from variant 1, '2hmi' from variant 2.
// Both automatic stitchers take '2hmi', and the manual one shares 'fhmi' with this one.
#define KUVO_STITCHER_TYPES FourCC("fhmi"), FourCC("2hmi")
#elif defined(KUVO_KIND_AUTO_STITCHER) && KUVO_VARIANT == 2
#define KUVO_STITCHER_TYPES FourCC("2hmi")
#elif defined(KUVO_KIND_MANUAL_STITCHER)
#define KUVO_STITCHER_TYPES FourCC("fhmi")
#endif

#if defined(KUVO_KIND_LOADER) || defined(KUVO_KIND_MIXER)
// The image source slots a loader and a mixer answer alike: no image, no properties.
template <class Kind>
class ImageSource : public PluginObject<Kind> {
public:
    // Accepts any kind and keeps none of it: GetImageKind goes on answering the fixed kind of the
    // derived class.
    kvResult STDMETHODCALLTYPE SetImageKind(uint32_t) override { return kOk; }
    // The output pointer is left untouched on this failure, here and in GetImage, so a caller has
    // to look at the result before the pointer.
    kvResult STDMETHODCALLTYPE GetPreviewImage(kvIImage**) override { return kFail; }
    kvResult STDMETHODCALLTYPE GetImage(kvIImage**) override { return kFail; }
    kvResult STDMETHODCALLTYPE Unload() override { return kOk; }
    kvResult STDMETHODCALLTYPE SetFlag(uint32_t) override { return kOk; }
    kvResult STDMETHODCALLTYPE GetPropertyCount(uint32_t* count) override {
        if (count) *count = 0;
        return kOk;
    }
    // With a property count of 0 no index is valid, so each one is refused, here and in
    // GetProperty.
    kvResult STDMETHODCALLTYPE GetPropertyKey(uint32_t, uint32_t*) override { return kInvalidArg; }
    kvResult STDMETHODCALLTYPE GetProperty(uint32_t, kvIProperty**) override { return kInvalidArg; }
    // Success does not mean that the value was stored; the property count stays 0 afterwards.
    kvResult STDMETHODCALLTYPE SetProperty(uint32_t, kvIProperty*) override { return kOk; }
};
#endif

#if defined(KUVO_KIND_SCENE)
class Plugin : public testing::TestScene {
public:
    // The macro expands to the whole argument list, braces included. It exists for variants 1 to 4
    // only, so another KUVO_VARIANT stops the build here.
    Plugin() : TestScene(KUVO_SCENE_ARGS) {}
};

#elif defined(KUVO_KIND_LOADER)
class Plugin : public ImageSource<kvIImageLoader> {
public:
    Plugin() {
        // The loader is registered under its base interface as well as its own, since a loader is
        // also an image source. The mixer does the same.
        RegisterKind(IID_kvIImageSource);
        RegisterKind(IID_kvIImageLoader);
        SetInfo(KUVO_TEST_NAME, 1, 0, 0, 2, false);
    }
    kvResult STDMETHODCALLTYPE GetImageKind(uint32_t* kind) override {
        if (kind) *kind = kOutput;
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetName(char* name) override {
        if (!name) return kNullPointer;
        // The caller's buffer must hold kSourceNameSize bytes, because all of them are cleared
        // before the text goes in. A longer text is cut to fit with its terminating zero. For a
        // plug-in named "A" and the path "b.jpg" the result is "A|b.jpg"; before any SetFileName
        // it is "A|".
        std::memset(name, 0, kSourceNameSize);
        std::snprintf(name, kSourceNameSize, "%s|%s", KUVO_TEST_NAME, path_.c_str());
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetFlag(uint8_t* flag) override {
        if (flag) *flag = 0;
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetLoaderInfo(LoaderInfo* info) override {
        if (!info) return kNullPointer;
        // The caller states the size of its record. A smaller one is refused because the writes
        // below would run past its end; a larger one is accepted and its extra part left alone.
        if (info->size < sizeof(LoaderInfo)) return kInvalidArg;
        FillTextRecord(name_, &info->name);
        info->outputKind = kOutput;
        info->suffixCount = sizeof kSuffixes / sizeof kSuffixes[0];
        // Points into the static table of this library: the caller must not free it, nor use it
        // after the library is unloaded.
        info->suffixes = kSuffixes;
        return kOk;
    }
    kvResult STDMETHODCALLTYPE SetFileName(const char* path) override {
        // The path is copied, so the caller's buffer may go afterwards. Null counts as an empty
        // path, and whether the file exists is not looked at.
        path_ = path ? path : "";
        return kOk;
    }

private:
    static constexpr uint32_t kOutput = KUVO_LOADER_KIND;
    static constexpr uint32_t kSuffixes[] = {KUVO_LOADER_SUFFIXES};
    std::string path_;
};

#elif defined(KUVO_KIND_AUTO_STITCHER) || defined(KUVO_KIND_MANUAL_STITCHER)
#if defined(KUVO_KIND_AUTO_STITCHER)
using StitcherKind = kvIAutoStitcher;
#define KUVO_STITCHER_IID IID_kvIAutoStitcher
#else
using StitcherKind = kvIManualStitcher;
#define KUVO_STITCHER_IID IID_kvIManualStitcher
#endif
class Plugin : public PluginObject<StitcherKind> {
public:
    Plugin() {
        RegisterKind(KUVO_STITCHER_IID);
        SetInfo(KUVO_TEST_NAME, 1, 0, 0, 2, false);
    }
    kvResult STDMETHODCALLTYPE GetStitcherInfo(StitcherInfo* info) override {
        if (!info) return kNullPointer;
        if (info->size < sizeof(StitcherInfo)) return kInvalidArg;
        FillTextRecord(name_, &info->name);
        info->sourceTypeCount = sizeof kTypes / sizeof kTypes[0];
        info->sourceTypes = kTypes;
        return kOk;
    }
    // The source index is ignored: whichever type the caller asks about, the result type is
    // 'vsph'.
    kvResult STDMETHODCALLTYPE GetResultType(uint32_t, uint32_t* result) override {
        if (result) *result = FourCC("vsph");
        return kOk;
    }
    kvResult STDMETHODCALLTYPE Configure(kvISceneType*, HWND) override { return kOk; }
    // The three records 'host', 'scen' and 'tagv' are stored before the first progress report, so
    // a test can read them even when the host stops the run at that report.
    kvResult STDMETHODCALLTYPE Stitch(kvISceneType* scene) override {
        kvIWorkspace* host = GetWorkspace();
        if (!host) return kFail;
        HostInfo info{};
        // The size has to be set before the call, as it tells the host which record it is being
        // given; the other info methods here check it in the same way.
        info.size = sizeof info;
        host->GetHostInfo(&info);
        char text[128];
        int n = std::snprintf(text, sizeof text, "%s|%u.%u.%u.%u|%u", info.productName.Ansi().c_str(),
                              info.version[0], info.version[1], info.version[2], info.version[3], info.flag);
        // The name is released only after the text has been formatted from it.
        info.productName.Clear();
        host->SetValue(FourCC("host"), text, uint32_t(n));

        // Holds the number of open scenes, whether the stitched scene is selected, and whether it
        // is the scene at index 0. With two scenes open and the second one selected and stitched,
        // this becomes 2, 1, 0.
        uint32_t seen[3] = {0, 0, 0};
        host->GetSceneCountAt(&seen[0]);
        // The host writes a single byte, so it goes through a variable of that width before it is
        // widened into the array.
        uint8_t selected = 0;
        host->IsSceneSelectedAt(scene, &selected);
        seen[1] = selected;
        kvISceneType* first = nullptr;
        if (host->GetSceneAt(0, &first) == kOk && first) {
            // Only the identity of the two pointers matters, so they are compared while the
            // reference from GetSceneAt is still held; the Release after it gives that reference
            // back.
            seen[2] = first == scene ? 1 : 0;
            first->Release();
        }
        host->SetValue(FourCC("scen"), seen, sizeof seen);
        HostTag tag = 0;
        scene->GetHostTag(&tag);
        host->SetValue(FourCC("tagv"), &tag, sizeof tag);

        if (ReportProgress(String("Stitching"), 40) == kNotCompleted) return kNotCompleted;
        uint32_t size = 0;
        // Only the presence of 'hold' counts, not its size. There are two ways out: the host
        // answers that the run must stop, or the value is removed and the run goes on to its
        // result. The loop itself has no pause between reports.
        while (host->GetValueSize(FourCC("hold"), &size) == kOk)
            if (ReportProgress(String("Holding"), 50) == kNotCompleted) return kNotCompleted;
        int32_t result = kOk;
        // Lets a test choose what Stitch answers; without a 'rslt' value it is kOk. GetValue is
        // told no buffer size, so a stored value of any length other than the four bytes of result
        // is ignored rather than read over its end.
        if (host->GetValueSize(FourCC("rslt"), &size) == kOk && size == sizeof result)
            host->GetValue(FourCC("rslt"), &result);
        return result;
    }

private:
    static constexpr uint32_t kTypes[] = {KUVO_STITCHER_TYPES};
};

#elif defined(KUVO_KIND_EXPORTER)
class Plugin : public PluginObject<kvIExporterPlugin> {
public:
    Plugin() {
        RegisterKind(IID_kvIExporterPlugin);
        SetInfo(KUVO_TEST_NAME, 1, 0, 0, 2, false);
    }
    kvResult STDMETHODCALLTYPE GetExporterInfo(ExporterInfo* info) override {
        if (!info) return kNullPointer;
        FillTextRecord(name_, &info->name);
        return kOk;
    }
    kvResult STDMETHODCALLTYPE Configure(HWND) override { return 1; }
    kvResult STDMETHODCALLTYPE GetOutputCount(uint32_t* count) override {
        if (count) *count = 1;
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetOutputFileName(uint32_t, SafeArrayString a, SafeArrayString b,
                                                 SafeArrayString*) override {
        // Both arrays come by value and are cleared although the call fails, so the caller must
        // not use or release them again.
        a.Clear();
        b.Clear();
        return kInvalidArg;
    }
    kvResult STDMETHODCALLTYPE AddScene(kvISceneType*) override { return kOk; }
    kvResult STDMETHODCALLTYPE SetOutputName(uint32_t, const char*) override { return kOk; }
    kvResult STDMETHODCALLTYPE AcceptsScene(kvISceneType*) override { return kOk; }
    kvResult STDMETHODCALLTYPE Export() override { return kOk; }
    kvResult STDMETHODCALLTYPE Reset() override { return kOk; }
};

#elif defined(KUVO_KIND_FILTER) || defined(KUVO_KIND_METADATA) || defined(KUVO_KIND_BOTH)
// A filter, a metadata plug-in, or one class answering both kinds.
#if defined(KUVO_KIND_METADATA)
using CommandKind = kvIMetaData;
#else
using CommandKind = kvIFilter;
#endif
// In the build for both kinds CommandKind is kvIFilter, and kvIMetaData joins as a second base
// with its own method table.
class Plugin : public PluginObject<CommandKind>
#if defined(KUVO_KIND_BOTH)
    ,
               public kvIMetaData
#endif
{
public:
    Plugin() {
#if defined(KUVO_KIND_METADATA)
        RegisterKind(IID_kvIMetaData);
#else
        RegisterKind(IID_kvIFilter);
#endif
#if defined(KUVO_KIND_BOTH)
        // The cast matters: the second base lies at another address than the start of the object,
        // and a client asking for kvIMetaData must get the pointer to that part.
        RegisterInterface(IID_kvIMetaData, static_cast<kvIMetaData*>(this));
#endif
        SetInfo(KUVO_TEST_NAME, 1, 0, 0, 2, false);
    }
#if defined(KUVO_KIND_BOTH)
    // The metadata side shares the kvIPlugin state of the filter side.
    KUVO_UNKNOWN_ENTRIES
    KUVO_PLUGIN_ENTRIES
#endif
#if !defined(KUVO_KIND_METADATA)
    kvResult STDMETHODCALLTYPE GetFilterInfo(FilterInfo* info) override {
        if (!info) return kNullPointer;
        if (info->size < sizeof(FilterInfo)) return kInvalidArg;
        FillTextRecord(name_, &info->name);
        SafeArrayString empty = MakeTextRecord("");
        FillTextRecord(empty, &info->text);
        // This array belongs to the method and is released once its text is in the record, while
        // name_ stays with the object.
        empty.Clear();
        // No image kinds are listed, so the pointer is null and a caller must go by the count
        // before following it.
        info->imageKindCount = 0;
        info->imageKinds = nullptr;
        return kOk;
    }
    kvResult STDMETHODCALLTYPE Configure(kvISceneType*, uint32_t, uint32_t, HWND, uint32_t*) override {
        return 1;
    }
    kvResult STDMETHODCALLTYPE Apply(kvISceneType*, uint32_t, uint32_t) override { return kOk; }
#endif
#if defined(KUVO_KIND_METADATA) || defined(KUVO_KIND_BOTH)
    kvResult STDMETHODCALLTYPE GetMetaDataInfo(MetaDataInfo* info) override {
        if (!info) return kNullPointer;
        if (info->size < sizeof(MetaDataInfo)) return kInvalidArg;
        FillTextRecord(name_, &info->name);
        SafeArrayString empty = MakeTextRecord("");
        FillTextRecord(empty, &info->text);
        empty.Clear();
        info->icon = nullptr;
        info->sceneTypeCount = 0;
        info->sceneTypes = nullptr;
        return kOk;
    }
    kvResult STDMETHODCALLTYPE Edit(kvISceneType*, HWND, int32_t*) override { return 1; }
    // In the build for both kinds this overload stands beside the filter's three-argument Apply;
    // the parameter lists keep the two overrides apart.
    kvResult STDMETHODCALLTYPE Apply(kvISceneType*) override { return kOk; }
#endif
};

#elif defined(KUVO_KIND_PAINT_TOOL)
class Plugin : public PluginObject<kvIPaintTool> {
public:
    Plugin() {
        RegisterKind(IID_kvIPaintTool);
        SetInfo(KUVO_TEST_NAME, 1, 0, 0, 2, false);
    }
    kvResult STDMETHODCALLTYPE GetToolInfo(ToolInfo* info) override {
        if (!info) return kNullPointer;
        if (info->size < sizeof(ToolInfo)) return kInvalidArg;
        FillTextRecord(name_, &info->name);
        info->buttonImage = nullptr;
        info->hasOptions = 0;
        return kOk;
    }
    // Agrees with hasOptions being 0 in GetToolInfo: there are no options to edit.
    kvResult STDMETHODCALLTYPE EditOptions(HWND) override { return kSeekUnsupported; }
    kvResult STDMETHODCALLTYPE Activate() override { return kOk; }
    kvResult STDMETHODCALLTYPE Deactivate() override { return kOk; }
};

#elif defined(KUVO_KIND_WARP)
class Plugin : public PluginObject<kvIWarp> {
public:
    Plugin() {
        RegisterKind(IID_kvIWarp);
        SetInfo(KUVO_TEST_NAME, 1, 0, 0, 2, false);
    }
    kvResult STDMETHODCALLTYPE GetInputTypeCount(uint32_t* count) override {
        if (count) *count = 2;
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetInputType(uint32_t index, uint32_t* kind) override {
        // The limit must match GetInputTypeCount. Index 0 gives 'vsph', 1 gives 'fhmi', and 2 is
        // refused with the same code as a null pointer.
        if (!kind || index >= 2) return kInvalidArg;
        *kind = index == 0 ? FourCC("vsph") : FourCC("fhmi");
        return kOk;
    }
    kvResult STDMETHODCALLTYPE SetSource(kvIImage*, uint32_t) override { return kOk; }
    kvResult STDMETHODCALLTYPE SetTarget(kvIImage*) override { return kOk; }
    kvResult STDMETHODCALLTYPE SetMask(kvIImage*) override { return kOk; }
    kvResult STDMETHODCALLTYPE SetViewPoint(const ViewRecord*) override { return kOk; }
    kvResult STDMETHODCALLTYPE SetReferenceView(const ViewRecord*) override { return kOk; }
    // Answers success without touching an image; the setters above keep nothing either.
    kvResult STDMETHODCALLTYPE Run() override { return kOk; }
};

#elif defined(KUVO_KIND_MIXER)
class Plugin : public ImageSource<kvIImageMixer> {
public:
    Plugin() {
        RegisterKind(IID_kvIImageSource);
        RegisterKind(IID_kvIImageMixer);
        SetInfo(KUVO_TEST_NAME, 1, 0, 0, 2, false);
    }
    kvResult STDMETHODCALLTYPE GetImageKind(uint32_t* kind) override {
        if (kind) *kind = FourCC("flat");
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetName(char*) override { return kFail; }
    kvResult STDMETHODCALLTYPE GetFlag(uint8_t*) override { return kOk; }
    kvResult STDMETHODCALLTYPE GetMixerInfo(MixerInfo* info) override {
        if (!info) return kNullPointer;
        // The size must match exactly here, so a larger record is refused too, unlike in the other
        // info methods that check it.
        if (info->size != sizeof(MixerInfo)) return kInvalidArg;
        FillTextRecord(name_, &info->name);
        info->minimumSources = 2;
        info->maximumSources = 4;
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetSourceCount(uint32_t* count) override {
        // Stays 0 even after AddSource, which accepts a source without keeping it; GetSource
        // accordingly refuses each index.
        if (count) *count = 0;
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetSource(uint32_t, kvIImageSource**) override { return kInvalidArg; }
    kvResult STDMETHODCALLTYPE AddSource(kvIImageSource*) override { return kOk; }
    kvResult STDMETHODCALLTYPE ClearSources() override { return kOk; }
};
#endif

}  // namespace

// Stands outside the branches because each of them names its class Plugin. One KUVO_KIND_...
// symbol must be defined, or there is no Plugin to export and the build stops here.
KUVO_PLUGIN_LIBRARY(Plugin, kClass, kPluginClassVersion)
