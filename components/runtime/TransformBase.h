#pragma once
// Everything of kvITransform except Execute: the information record, parameters by tag, the host
// and the start of every execution. A transform class describes itself in its constructor
// (SetInfo, RegisterParameter, AddConfiguration) and implements Execute, which calls
// BeginExecute first and reports progress through Progress().
#include <initializer_list>
#include <string>
#include <vector>

#include "runtime/Transform.h"

namespace kuvo {

// A run of `count` images of one kind and format in a configuration.
struct ImageSpecGroup {
    int32_t count;
    uint32_t kind;
    uint32_t format;
};

class TransformBase : public kvITransform, public virtual Unknown {
public:
    TransformBase();
    ~TransformBase() override;
    KUVO_UNKNOWN_ENTRIES

    kvResult STDMETHODCALLTYPE SetHost(kvIUnknown* host) override;
    kvResult STDMETHODCALLTYPE GetInfo(TransformInfo* info) override;
    kvResult STDMETHODCALLTYPE GetParameterCount(int32_t* count) override;
    kvResult STDMETHODCALLTYPE GetParameterTag(uint32_t index, uint32_t* tag) override;
    kvResult STDMETHODCALLTYPE GetParameterSize(uint32_t tag, int32_t* size) override;
    kvResult STDMETHODCALLTYPE GetParameter(uint32_t tag, void* buffer) override;
    kvResult STDMETHODCALLTYPE SetParameter(uint32_t tag, const void* buffer, int32_t size) override;

    kvIUnknown* Host() const { return host_.Get(); }
    uint32_t Type() const { return type_; }
    // Index of the configuration the last BeginExecute chose, -1 when none matched.
    int32_t ChosenConfiguration() const { return chosen_; }
    kvITransformCallback* Callback() const { return callback_; }
    int32_t Cookie() const { return cookie_; }

    // Reports percent (limited to 0..100) through the stored callback; true to go on, false when
    // the callback answered non-zero. Without a callback nothing is reported and it goes on.
    bool Progress(int32_t percent) const;

protected:
    // Constructor helpers.
    void SetInfo(const std::string& name, uint32_t type, const std::string& version);
    void RegisterParameter(uint32_t tag, void* member, int32_t size);
    // The input and output counts are the sums of the groups' counts; groups of count 0 or less
    // add nothing.
    void AddConfiguration(std::initializer_list<ImageSpecGroup> inputs,
                          std::initializer_list<ImageSpecGroup> outputs);

    // Stores the callback and cookie and chooses the first configuration matching the slots:
    // 0, or kInvalidArg when none matches. An input slot needs an image whose format is the
    // configuration's (or 0, an image without pixels yet); an output slot needs only the kind:
    // it may hold no image, and then the transform creates the output for the caller.
    kvResult BeginExecute(const ImageSlot* inputs, int32_t inputCount, const ImageSlot* outputs,
                          int32_t outputCount, kvITransformCallback* callback, int32_t cookie);

private:
    const TransformParameter* FindParameter(uint32_t tag) const;

    ComPtr<kvIUnknown> host_;
    kvITransformCallback* callback_ = nullptr;
    int32_t cookie_ = 0;
    uint32_t type_ = 0;
    std::string name_;
    std::string version_;
    std::vector<TransformParameter> parameters_;
    std::vector<TransformConfiguration> configurations_;
    std::vector<std::vector<ImageSpec>> specs_;  // two per configuration: inputs, outputs
    int32_t chosen_ = -1;
};

}  // namespace kuvo
