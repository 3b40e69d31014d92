#include "ui/BrandPanel.h"

namespace vmui
{

BrandPanel::BrandPanel(Product productToShow) : product(std::move(productToShow)) {}

BrandPanel::~BrandPanel() = default;

} // namespace vmui
