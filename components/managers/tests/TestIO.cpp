// A small I/O component library for the file manager tests: an importer that delivers a known
// byte pattern as raw image data, an exporter that records what it was given.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "TestLibraries.h"
#include "runtime/IOPlugin.h"
#include "runtime/ObjectFactory.h"
#include "runtime/PropertyNode.h"

namespace {

using kuvo::ComPtr;
using kuvo::FourCC;

// A new attribute node with one reference.
kvIProperty* NewProperty(uint32_t key, uint32_t type) {
    auto* node = new kuvo::PropertyNode;
    node->SetKey(key);
    node->SetType(type);
    return node;
}

// The kvIIOPlugin part, shared by both test classes.
template <class Interface>
class Plugin : public Interface, public virtual kuvo::Unknown {
public:
    // All three identifiers answer with the same Interface pointer, whichever of them a caller
    // asks for.
    explicit Plugin(uint32_t type, const GUID& iid) : type_(type) {
        RegisterInterface(kuvo::IID_kvIUnknown, static_cast<Interface*>(this));
        RegisterInterface(kuvo::IID_kvIIOPlugin, static_cast<Interface*>(this));
        RegisterInterface(iid, static_cast<Interface*>(this));
    }
    // attributes_ and host_ hold one reference each for what they point to, and this is where the
    // remaining ones are given back.
    ~Plugin() override {
        for (auto& a : attributes_) a.second->Release();
        if (host_) host_->Release();
    }
    KUVO_UNKNOWN_ENTRIES
    kvResult STDMETHODCALLTYPE SetHost(kvIUnknown* host) override {
        // The new host is referenced before the old one is released, so that setting the same host
        // again cannot destroy it in between.
        if (host) host->AddRef();
        if (host_) host_->Release();
        host_ = host;
        return kuvo::kOk;
    }
    kvResult STDMETHODCALLTYPE GetInfo(kuvo::IOPluginInfo* info) override {
        if (!info) return kuvo::kNullPointer;
        // The caller puts the size of its structure in the field first; a smaller one is refused
        // before anything is written to it.
        if (info->first < sizeof(kuvo::IOPluginInfo)) return kuvo::kInvalidArg;
        info->name.Assign(std::string("test plug-in"));
        info->type = type_;
        info->formatCount = 0;
        info->formats = nullptr;
        return kuvo::kOk;
    }
    kvResult STDMETHODCALLTYPE GetPropertyCount(int32_t* count) override {
        if (!count) return kuvo::kNullPointer;
        *count = int32_t(properties_.size());
        return kuvo::kOk;
    }
    kvResult STDMETHODCALLTYPE GetPropertyKey(uint32_t index, uint32_t* key) override {
        if (!key) return kuvo::kNullPointer;
        // Indexes follow the sorted order of the keys in the map, so adding or removing a key can
        // shift those after it.
        if (index >= properties_.size()) return kuvo::kInvalidArg;
        auto it = properties_.begin();
        std::advance(it, index);
        *key = it->first;
        return kuvo::kOk;
    }
    kvResult STDMETHODCALLTYPE GetPropertySize(uint32_t key, uint32_t* size) override {
        if (!size) return kuvo::kNullPointer;
        auto it = properties_.find(key);
        // An unknown key is an error and not an empty value; the tests' Blocks helper relies on
        // this for an exporter that got no data.
        if (it == properties_.end()) return kuvo::kInvalidArg;
        *size = uint32_t(it->second.size());
        return kuvo::kOk;
    }
    // The call carries no buffer size, so the caller must have asked GetPropertySize first and
    // provided at least that many bytes.
    kvResult STDMETHODCALLTYPE GetProperty(uint32_t key, void* buffer) override {
        if (!buffer) return kuvo::kNullPointer;
        auto it = properties_.find(key);
        if (it == properties_.end()) return kuvo::kInvalidArg;
        // The data pointer of an empty vector may be null, which memcpy does not allow even for
        // zero bytes.
        if (!it->second.empty()) std::memcpy(buffer, it->second.data(), it->second.size());
        return kuvo::kOk;
    }
    // Replaces the whole earlier value of the key with a copy of the data.
    kvResult STDMETHODCALLTYPE SetProperty(uint32_t key, const void* data, uint32_t size) override {
        properties_[key].assign(static_cast<const char*>(data), static_cast<const char*>(data) + size);
        return kuvo::kOk;
    }
    kvResult STDMETHODCALLTYPE GetAttributeCount(int32_t* count) override {
        if (!count) return kuvo::kNullPointer;
        *count = int32_t(attributes_.size());
        return kuvo::kOk;
    }
    kvResult STDMETHODCALLTYPE GetAttributeKey(uint32_t index, uint32_t* key) override {
        if (!key) return kuvo::kNullPointer;
        if (index >= attributes_.size()) return kuvo::kInvalidArg;
        auto it = attributes_.begin();
        std::advance(it, index);
        *key = it->first;
        return kuvo::kOk;
    }
    kvResult STDMETHODCALLTYPE GetAttribute(uint32_t key, kvIProperty** node) override {
        if (!node) return kuvo::kNullPointer;
        auto it = attributes_.find(key);
        if (it == attributes_.end()) return kuvo::kInvalidArg;
        // The caller receives a reference of its own and has to release it.
        it->second->AddRef();
        *node = it->second;
        return kuvo::kOk;
    }
    kvResult STDMETHODCALLTYPE SetAttribute(uint32_t key, kvIProperty* node) override {
        auto it = attributes_.find(key);
        if (it != attributes_.end()) {
            it->second->Release();
            attributes_.erase(it);
        }
        // A null node only removes the key. Otherwise the map takes its own reference and the
        // caller keeps the one it had.
        if (node) {
            node->AddRef();
            attributes_[key] = node;
        }
        return kuvo::kOk;
    }

protected:
    uint32_t type_;
    kvIUnknown* host_ = nullptr;
    std::map<uint32_t, std::vector<char>> properties_;
    std::map<uint32_t, kvIProperty*> attributes_;
};

// The second term moves the pattern on by one every 65536 bytes. With 7 * i alone, data shifted by
// 65536 would look the same; here offset 0 gives 0 and offset 65536 gives 1. Importer and Exporter
// must both use this function, or every block would count as broken.
inline uint8_t PatternByte(uint32_t i) { return uint8_t((i * 7u + (i >> 16)) & 0xFF); }

// Opens "<count>.tst": delivers count bytes of a known pattern, and starts over after the last
// byte as the native importers do.
class Importer : public Plugin<kvIImporter> {
public:
    // Builds the two attributes that the copy test looks for: a string of five bytes and a list
    // with one child.
    Importer() : Plugin(FourCC("tsti"), kuvo::IID_kvIImporter) {
        kvIProperty* title = NewProperty(FourCC("ttl1"), FourCC("str "));
        title->SetData("hello", 5);
        // The map takes over the reference that NewProperty returned, so there is no Release here;
        // the base destructor does it.
        attributes_[FourCC("ttl1")] = title;
        kvIProperty* list = NewProperty(FourCC("ttl2"), FourCC("list"));
        kvIProperty* child = NewProperty(FourCC("chld"), FourCC("ui32"));
        uint32_t v = 42;
        child->SetData(&v, 4);
        list->AddChild(child);
        // Gives up the creator's reference; from here on the list keeps the child alive.
        child->Release();
        attributes_[FourCC("ttl2")] = list;
    }
    kvResult STDMETHODCALLTYPE Open(kvIInputStream*, bool) override { return kuvo::kFail; }
    kvResult STDMETHODCALLTYPE OpenFile(const char* location, bool) override {
        if (!location) return kuvo::kNullPointer;
        // Only the part after the last backslash counts, so digits in folder names play no role.
        const char* name = std::strrchr(location, '\\');
        name = name ? name + 1 : location;
        // A name such as "x.tst" is refused here. The cast is needed because isdigit is undefined
        // for negative char values.
        if (!std::isdigit(static_cast<unsigned char>(name[0]))) return kuvo::kInvalidArg;
        // Conversion stops at the first character that is no digit, so "250000.TST" gives 250000.
        size_ = uint32_t(std::strtoul(name, nullptr, 10));
        SetProperty(kOpenedPathKey, location, uint32_t(std::strlen(location)));
        return kuvo::kOk;
    }
    kvResult STDMETHODCALLTYPE ParseHeader() override { return kuvo::kOk; }
    kvResult STDMETHODCALLTYPE Close() override { return kuvo::kOk; }
    kvResult STDMETHODCALLTYPE GetPreview(kvIImage**) override { return kuvo::kFail; }
    kvResult STDMETHODCALLTYPE HasImage(int32_t*) override { return kuvo::kFail; }
    kvResult STDMETHODCALLTYPE GetImage(int32_t, kvIImage**) override { return kuvo::kFail; }
    // Reports the total size but no pointer to the data; the bytes themselves come only from
    // ReadRawData.
    kvResult STDMETHODCALLTYPE GetRawDataInfo(int32_t index, void** data, uint32_t* size,
                                              uint32_t* kind) override {
        if (!data || !size || !kind) return kuvo::kNullPointer;
        *data = nullptr;
        *size = size_;
        *kind = 7;
        return kuvo::kOk;
    }
    kvResult STDMETHODCALLTYPE ReadRawData(void* buffer, uint32_t size, uint32_t* count,
                                           uint32_t* kind) override {
        if (!buffer || !count || !kind) return kuvo::kNullPointer;
        if (size == 0) return kuvo::kInvalidArg;
        // A request for more than is left is shortened: with 250000 bytes and requests of 100000,
        // the third read delivers 50000.
        uint32_t n = std::min(size, size_ - position_);
        for (uint32_t i = 0; i < n; ++i) static_cast<uint8_t*>(buffer)[i] = PatternByte(position_ + i);
        position_ += n;
        // The read after the last byte begins at offset 0 again. A count of 0 therefore comes only
        // from a file of length 0, and a caller waiting for one to end its loop would run forever
        // on any other.
        if (position_ >= size_) position_ = 0;
        *count = n;
        *kind = 7;
        return kuvo::kOk;
    }

private:
    uint32_t size_ = 0;
    uint32_t position_ = 0;
};

// Takes raw data only; the image and file exports fail, and SetSource accepts a source without
// using it.
class Exporter : public Plugin<kvIExporter> {
public:
    Exporter() : Plugin(FourCC("tste"), kuvo::IID_kvIExporter) {}
    kvResult STDMETHODCALLTYPE Export(kvIOutputStream*) override { return kuvo::kFail; }
    kvResult STDMETHODCALLTYPE ExportFile(const char*) override { return kuvo::kFail; }
    kvResult STDMETHODCALLTYPE SetSource(kvIImage*) override { return kuvo::kOk; }
    kvResult STDMETHODCALLTYPE WriteImage(kvIImage*) override { return kuvo::kFail; }
    kvResult STDMETHODCALLTYPE WriteImageBlock(const void*, uint32_t, uint32_t) override {
        return kuvo::kFail;
    }
    // Records each block's size, and 0xFFFFFFFF for a block whose bytes break the pattern.
    kvResult STDMETHODCALLTYPE WriteRawData(const void* data, uint32_t size, uint32_t kind) override {
        if (!data) return kuvo::kNullPointer;
        if (size == 0) return kuvo::kInvalidArg;
        // The importer hands out the kind 7, so a copy that loses or changes the kind is recorded
        // as broken too.
        bool good = kind == 7;
        for (uint32_t i = 0; i < size && good; ++i)
            good = static_cast<const uint8_t*>(data)[i] == PatternByte(written_ + i);
        // Advances for a broken block as well, so that the next one is still compared at its
        // proper offset.
        written_ += size;
        uint32_t record = good ? size : 0xFFFFFFFFu;
        std::vector<char>& blocks = properties_[kBlockSizesKey];
        // Appends the record as four raw bytes, which the tests read back as an array of uint32_t.
        blocks.insert(blocks.end(), reinterpret_cast<char*>(&record), reinterpret_cast<char*>(&record) + 4);
        return kuvo::kOk;
    }

private:
    uint32_t written_ = 0;
};

// An importer that its library stops making once the variable KUVO_TEST_BROKEN is set.
class BrokenInfo : public Importer {
public:
    // The base does the checks and fills in the structure; only the type is replaced, and only on
    // success, so this class is listed as "brki" instead of "tsti".
    kvResult STDMETHODCALLTYPE GetInfo(kuvo::IOPluginInfo* info) override {
        kvResult r = Importer::GetInfo(info);
        if (r == kuvo::kOk) info->type = FourCC("brki");
        return r;
    }
};
kuvo::Unknown* MakeBrokenInfo() {
    // With no buffer the call returns the size needed including the terminator, 2 for the value
    // "1", and 0 if the variable is not set. It is asked on every call, so a test can switch the
    // failure on and off while the library stays loaded.
    if (GetEnvironmentVariableA("KUVO_TEST_BROKEN", nullptr, 0) > 0) return nullptr;
    return new BrokenInfo();
}

// The last class has its own maker function because it must be able to return null.
const kuvo::ComponentClass kClasses[] = {
    {CLSID_TestImporter, 1.0f, &kuvo::CreateComponent<Importer>},
    {CLSID_TestExporter, 1.0f, &kuvo::CreateComponent<Exporter>},
    {CLSID_TestBroken, 1.0f, &MakeBrokenInfo},
};

}  // namespace

KUVO_COMPONENT_LIBRARY(kClasses)
