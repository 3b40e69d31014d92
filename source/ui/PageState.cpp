#include "ui/PageState.h"

#include <algorithm>

namespace vmui
{

float PageGeometry::right() const noexcept
{
    // The brand column takes 236; the floor keeps a degenerate page's panel on the page.
    return static_cast<float>(std::max(contentWidth - 236, 52) + 210);
}

} // namespace vmui
