#pragma once
// What the metadata plug-in tests share: the four class identifiers, a host that records each
// change's commit, and a fixture that creates a plug-in of a library and a small scene.
#include <string>
#include <vector>

#include "StitcherTesting.h"
#include "base/interfaces/MetaDataInterface.h"

namespace kuvo::testing {

inline constexpr GUID CLSID_Copyright =
    KUVO_GUID(0x3780D363, 0x1F8E, 0x40E4, 0xBE, 0x5F, 0x8E, 0x5D, 0x8A, 0xBA, 0xDB, 0x80);
inline constexpr GUID CLSID_InitialView =
    KUVO_GUID(0x66426DF6, 0x541A, 0x4806, 0x9A, 0xBB, 0x7F, 0x7A, 0xA1, 0x9A, 0x46, 0xC4);
inline constexpr GUID CLSID_ReferenceView =
    KUVO_GUID(0x2DD9A4A5, 0xE762, 0x46A8, 0x9C, 0xF0, 0x4A, 0x03, 0xDB, 0xEB, 0x27, 0xEC);
inline constexpr GUID CLSID_TripodCap =
    KUVO_GUID(0xB4DF085A, 0xF66D, 0x47FA, 0xB7, 0xB2, 0xBE, 0xA1, 0x48, 0x54, 0x10, 0x0E);

// Records the end of each bracketed change with its commit flag.
class CommitWorkspace : public RecordingWorkspace {
public:
    kvResult STDMETHODCALLTYPE EndChange(kvIPlugin*, uint32_t code, uint32_t id, uint32_t commit) override {
        ends.push_back(Word(code) + "/" + Word(id) + (commit ? "+" : "-"));
        return kOk;
    }
    std::vector<std::string> ends;
};

class MetaData : public ::testing::Test {
protected:
    ComPtr<kvIMetaData> Create(StitcherLibrary& library, const GUID& classId) {
        ComPtr<kvIMetaData> plugin;
        EXPECT_EQ(kOk, library.Factory()->CreateInstance(classId, IID_kvIMetaData, plugin.PutVoid()));
        if (plugin) plugin->SetWorkspace(host_.Get());
        return plugin;
    }
    ComPtr<TestScene> Scene() { return MakeScene(FourCC("2hmi"), {}, FourCC("flat"), "Field", host_.Get()); }
    static std::string Data(kvIProperty* node, uint32_t* type = nullptr) {
        uint64_t size = 0;
        node->GetDataSize(&size);
        std::string bytes(size_t(size), '\0');
        node->GetData(bytes.data());
        if (type) node->GetType(type);
        return bytes;
    }
    std::string MetaOf(kvISceneType* scene, const char (&key)[5], uint32_t* type = nullptr) {
        ComPtr<kvIProperty> node;
        if (scene->GetMetaData(FourCC(key), node.Put()) != kOk || !node) return "(none)";
        return Data(node.Get(), type);
    }
    ComPtr<CommitWorkspace> host_{new CommitWorkspace};
};

}  // namespace kuvo::testing
