/*
 * Stands in for the host so that a plug-in object can run without the authoring program. Lookups
 * come back empty or refused, setters and change brackets are accepted without being stored, and
 * only progress reports leave a trace. A test chooses the reply in answer, hands the object to the
 * plug-in, lets it work, then reads reports. Neither member is guarded by a lock, so a plug-in
 * that reports from another thread must have finished before the test reads them.
 */
#pragma once
// A host for plug-in objects under test: answers every kvIWorkspace operation with nothing found,
// records progress reports and answers them as told.
#include <string>
#include <vector>

#include "base/interfaces/WorkspaceInterface.h"

namespace kuvo::testing {

class FakeWorkspace : public kvIWorkspace, public virtual Unknown {
public:
    // One ReportProgress call. The text is a copy of its own, so it outlives the arrays the
    // plug-in passed in.
    struct Report {
        HostTag tag;
        std::string text;
        uint32_t percent;
    };

    // kvIWorkspace has no identifier of its own, so the object is registered under kvIUnknown
    // alone; the cast selects the kvIWorkspace base as the pointer handed out.
    FakeWorkspace() { RegisterInterface(IID_kvIUnknown, static_cast<kvIWorkspace*>(this)); }
    KUVO_UNKNOWN_ENTRIES

    kvResult STDMETHODCALLTYPE GetHostInfo(HostInfo*) override { return kInvalidArg; }
    kvResult STDMETHODCALLTYPE GetComponentManager(kvIComponentManager**) override { return kNullPointer; }
    kvResult STDMETHODCALLTYPE GetImageTypeCount(uint32_t, uint32_t* count) override {
        if (count) *count = 0;
        return kInvalidArg;
    }
    kvResult STDMETHODCALLTYPE GetImageType(uint32_t, uint32_t, uint32_t*) override { return kInvalidArg; }
    kvResult STDMETHODCALLTYPE CreateImageLoader(const char*, kvIImageLoader**) override { return kFail; }
    kvResult STDMETHODCALLTYPE GetSceneCountAt(uint32_t* count) override {
        if (count) *count = 0;
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetSceneAt(uint32_t, kvISceneType**) override { return kInvalidArg; }
    kvResult STDMETHODCALLTYPE IsSceneSelectedAt(kvISceneType*, uint8_t*) override { return kOk; }
    kvResult STDMETHODCALLTYPE BeginChange(kvIPlugin*, uint32_t, uint32_t) override { return kOk; }
    kvResult STDMETHODCALLTYPE EndChange(kvIPlugin*, uint32_t, uint32_t, uint32_t) override { return kOk; }
    // Null together with kOk is the host's normal reply when there is no current brush, so callers
    // take their no-brush path rather than an error path.
    kvResult STDMETHODCALLTYPE GetBrush(kvIBrush** brush) override {
        if (brush) *brush = nullptr;
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetForegroundColor(ColorValue*) override { return kOk; }
    kvResult STDMETHODCALLTYPE SetForegroundColor(const ColorValue*) override { return kOk; }
    kvResult STDMETHODCALLTYPE GetBackgroundColor(ColorValue*) override { return kOk; }
    kvResult STDMETHODCALLTYPE SetBackgroundColor(const ColorValue*) override { return kOk; }
    kvResult STDMETHODCALLTYPE GetOpacity(int32_t*) override { return kOk; }
    kvResult STDMETHODCALLTYPE GetSelectionMask(kvIImage** mask) override {
        if (mask) *mask = nullptr;
        return kOk;
    }
    kvResult STDMETHODCALLTYPE ClearSelectionMask() override { return kOk; }
    kvResult STDMETHODCALLTYPE MaskRectangle(const RectRecord*, uint32_t) override { return kOk; }
    kvResult STDMETHODCALLTYPE MaskPolygon(const PointRecord*, uint32_t, uint32_t) override { return kOk; }
    kvResult STDMETHODCALLTYPE GetViewInfo(HWND*, ViewRectRecord*) override { return kNullPointer; }
    kvResult STDMETHODCALLTYPE GetDisplayedImage(kvIImage** image) override {
        if (image) *image = nullptr;
        return kOk;
    }
    kvResult STDMETHODCALLTYPE ReportProgress(HostTag tag, SafeArrayString text, uint32_t percent) override {
        // The text must be copied before Clear destroys its arrays. The report is recorded
        // whatever the answer is, so a cancelled run still shows the report it was cancelled at.
        reports.push_back(Report{tag, text.Ansi(), percent});
        text.Clear();  // passed by value: the host destroys it
        return answer;
    }
    kvResult STDMETHODCALLTYPE GetValueCount(uint32_t* count) override {
        if (count) *count = 0;
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetValueKey(uint32_t, uint32_t*) override { return kInvalidArg; }
    kvResult STDMETHODCALLTYPE GetValueSize(uint32_t, uint32_t*) override { return kInvalidArg; }
    kvResult STDMETHODCALLTYPE GetValue(uint32_t, void*) override { return kInvalidArg; }
    // Accepts the value but drops it: after a SetValue, GetValueCount still gives 0 and GetValue
    // still gives kInvalidArg.
    kvResult STDMETHODCALLTYPE SetValue(uint32_t, const void*, uint32_t) override { return kOk; }
    kvResult STDMETHODCALLTYPE TouchCachedImage(kvISceneType*) override { return kOk; }
    String STDMETHODCALLTYPE GetDataFolder() override { return String("C:\\program;C:\\shared"); }

    std::vector<Report> reports;
    // Returned for each report until the test changes it: with 1, the first report and all later
    // ones ask the plug-in to stop, whereas the interface describes a cancel that is answered
    // once.
    kvResult answer = kOk;
};

}  // namespace kuvo::testing
