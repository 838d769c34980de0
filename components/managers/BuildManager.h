/*
 * Declares a transform factory that maps type codes to class ids, using a registry derived from a
 * component manager's class table.
 */
#pragma once
// The build manager: transforms by their four-character type, from whichever installed
// transform library provides them.
#include <map>
#include <vector>

#include "ComponentManager.h"
#include "runtime/Transform.h"

namespace kuvo {

class BuildManager : public kvIBuildManager, public virtual Unknown {
public:
    BuildManager();
    ~BuildManager() override;
    KUVO_UNKNOWN_ENTRIES

    kvResult STDMETHODCALLTYPE GetComponentManager(kvIComponentManager** out) override;
    kvResult STDMETHODCALLTYPE GetTransformCount(uint32_t* count) override;
    kvResult STDMETHODCALLTYPE GetTransformType(uint32_t index, uint32_t* type) override;
    kvResult STDMETHODCALLTYPE CreateTransform(uint32_t type, kvITransform** out) override;

private:
    void BuildRegistry();
    kvResult CreateComponent(const GUID& classId, const GUID& iid, void** out);

    ComPtr<ComponentManager> components_;
    // Filled together with typeList_, which holds the same types in the order they were found and
    // serves access by index.
    std::map<uint32_t, GUID> typeMap_;
    std::vector<uint32_t> typeList_;
    // Class table generation that the registry was built from.
    uint32_t registryGeneration_ = 0;
};

}  // namespace kuvo
