#pragma once

#include <lv2/core/lv2.h>

#include <cstring>

namespace keldra::lv2
{

// The data of the host's feature with this URI, null when the host offers none.
template <typename Data>
Data featureData(const LV2_Feature* const* features, const char* uri)
{
    if (features != nullptr)
        for (auto* const* feature = features; *feature != nullptr; ++feature)
            if (std::strcmp((*feature)->URI, uri) == 0)
                return static_cast<Data>((*feature)->data);
    return nullptr;
}

} // namespace keldra::lv2
