/*
 * Common ground for transforms: it holds the information record, the parameter table and the
 * supported image configurations, and answers the interface's queries from them. A derived class
 * fills these with SetInfo, RegisterParameter and AddConfiguration. BeginExecute then checks a
 * run's image slots against the configurations, remembers the match in chosen_ and keeps the
 * callback and cookie that Progress uses.
 */
#include "runtime/TransformBase.h"

#include <cstring>

#include "basic/simple/Exception.h"

namespace kuvo {

namespace {

// An output slot may come without an image (the transform creates one); an input slot may not.
bool SlotsMatch(const ImageSlot* slots, const ImageSpec* specs, int32_t count, bool output) {
    // The caller has already compared the counts, so specs holds at least count entries. The kind
    // must match even for an output slot without an image.
    for (int32_t i = 0; i < count; ++i) {
        if (slots[i].kind != specs[i].kind) return false;
        kvIImage* image = slots[i].image;
        if (!image) {
            if (output) continue;
            return false;
        }
        uint32_t format = 0;
        if (Failed(image->GetFormat(&format))) return false;
        // An image reporting format 0 fits any specification; otherwise the format must be equal.
        if (format != 0 && format != specs[i].format) return false;
    }
    return true;
}

// The caller's text record receives an 8-bit copy of the text; its wide side is emptied.
void FillText(SafeArrayString& record, const std::string& text) {
    int32_t length = int32_t(text.size());
    // Text arrays left from an earlier call were made for the old length, so a different length
    // drops them first.
    if (record.length != length) record.Clear();
    record.FreeWide();
    record.length = length;
    if (length > 0) {
        record.AllocateAnsi();
        // The extra byte copies the terminating zero.
        if (record.ansiText) std::memcpy(record.ansiText, text.c_str(), text.size() + 1);
    }
}

}  // namespace

TransformBase::TransformBase() {
    RegisterInterface(IID_kvIUnknown, static_cast<kvITransform*>(this));
    RegisterInterface(IID_kvITransform, static_cast<kvITransform*>(this));
}

TransformBase::~TransformBase() = default;

void TransformBase::SetInfo(const std::string& name, uint32_t type, const std::string& version) {
    name_ = name;
    type_ = type;
    version_ = version;
}

// Only the address is kept, and values are later copied as raw bytes. The member must therefore
// live as long as the table, have exactly this size and be of a type that memcpy may copy.
void TransformBase::RegisterParameter(uint32_t tag, void* member, int32_t size) {
    parameters_.push_back(TransformParameter{tag, member, size});
}

void TransformBase::AddConfiguration(std::initializer_list<ImageSpecGroup> inputs,
                                     std::initializer_list<ImageSpecGroup> outputs) {
    // Turns each group into count single entries: a group with count 2 gives two equal specs, and
    // one with count 0 gives none.
    auto expand = [](std::initializer_list<ImageSpecGroup> groups) {
        std::vector<ImageSpec> specs;
        for (const ImageSpecGroup& g : groups)
            for (int32_t i = 0; i < g.count; ++i) specs.push_back(ImageSpec{g.kind, g.format});
        return specs;
    };
    // Inputs sit at even indexes and outputs at the odd index after them, so the second
    // configuration uses entries 2 and 3. The rebuild loop depends on this order.
    specs_.push_back(expand(inputs));
    specs_.push_back(expand(outputs));
    configurations_.clear();
    // The spec arrays keep their storage when the outer table grows; the records are rebuilt.
    for (size_t c = 0; c + 1 < specs_.size(); c += 2) {
        const std::vector<ImageSpec>& in = specs_[c];
        const std::vector<ImageSpec>& out = specs_[c + 1];
        configurations_.push_back(TransformConfiguration{int32_t(in.size()), in.empty() ? nullptr : in.data(),
                                                         int32_t(out.size()),
                                                         out.empty() ? nullptr : out.data()});
    }
}

kvResult TransformBase::SetHost(kvIUnknown* host) {
    host_ = ComPtr<kvIUnknown>::Share(host);
    return kOk;
}

kvResult TransformBase::GetInfo(TransformInfo* info) {
    if (!info) return kNullPointer;
    if (info->size < int32_t(sizeof(TransformInfo))) return kInvalidArg;
    return Guarded([&]() -> kvResult {
        info->type = type_;
        FillText(info->name, name_);
        FillText(info->version, version_);
        info->configurationCount = int32_t(configurations_.size());
        // The client gets a pointer into the vector itself. AddConfiguration rebuilds that vector,
        // so all configurations have to be added before a client asks for them.
        info->configurations = configurations_.empty() ? nullptr : configurations_.data();
        return kOk;
    });
}

kvResult TransformBase::GetParameterCount(int32_t* count) {
    if (!count) return kNullPointer;
    *count = int32_t(parameters_.size());
    return kOk;
}

kvResult TransformBase::GetParameterTag(uint32_t index, uint32_t* tag) {
    if (!tag) return kNullPointer;
    if (index >= parameters_.size()) return kInvalidArg;
    *tag = parameters_[index].tag;
    return kOk;
}

// With a tag registered twice, the first entry wins.
const TransformParameter* TransformBase::FindParameter(uint32_t tag) const {
    for (const TransformParameter& p : parameters_)
        if (p.tag == tag) return &p;
    return nullptr;
}

kvResult TransformBase::GetParameterSize(uint32_t tag, int32_t* size) {
    if (!size) return kNullPointer;
    const TransformParameter* p = FindParameter(tag);
    if (!p) return kInvalidArg;
    *size = p->size;
    return kOk;
}

kvResult TransformBase::GetParameter(uint32_t tag, void* buffer) {
    if (!buffer) return kNullPointer;
    const TransformParameter* p = FindParameter(tag);
    if (!p) return kInvalidArg;
    // No buffer size is passed in; the caller must provide at least the bytes that
    // GetParameterSize reports.
    std::memcpy(buffer, p->data, size_t(p->size));
    return kOk;
}

kvResult TransformBase::SetParameter(uint32_t tag, const void* buffer, int32_t size) {
    if (!buffer || size == 0) return kInvalidArg;
    const TransformParameter* p = FindParameter(tag);
    // The size must match exactly, so a value is never partly overwritten. The value itself is not
    // range-checked here.
    if (!p || p->size != size) return kInvalidArg;
    std::memcpy(p->data, buffer, size_t(size));
    return kOk;
}

kvResult TransformBase::BeginExecute(const ImageSlot* inputs, int32_t inputCount, const ImageSlot* outputs,
                                     int32_t outputCount, kvITransformCallback* callback, int32_t cookie) {
    callback_ = callback;
    cookie_ = cookie;
    // Cleared first, so a failed match cannot leave the previous run's choice behind.
    chosen_ = -1;
    if (configurations_.empty()) return kInvalidArg;
    if (inputCount < 0 || outputCount < 0) return kInvalidArg;
    if ((inputCount > 0 && !inputs) || (outputCount > 0 && !outputs)) return kInvalidArg;
    for (size_t c = 0; c < configurations_.size(); ++c) {
        const TransformConfiguration& config = configurations_[c];
        // Comparing the counts first keeps SlotsMatch within both arrays. Configurations are tried
        // in the order they were added and the first match is taken, so of two that fit, the
        // earlier one decides.
        if (config.inputCount != inputCount || config.outputCount != outputCount) continue;
        if (!SlotsMatch(inputs, config.inputs, inputCount, false)) continue;
        if (!SlotsMatch(outputs, config.outputs, outputCount, true)) continue;
        chosen_ = int32_t(c);
        return kOk;
    }
    return kInvalidArg;
}

bool TransformBase::Progress(int32_t percent) const {
    // True means go on, so a run without a callback cannot be cancelled. The callback's own answer
    // is the other way round, with 0 for go on, hence the comparison below.
    if (!callback_) return true;
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    return callback_->Progress(percent, cookie_) == 0;
}

}  // namespace kuvo
