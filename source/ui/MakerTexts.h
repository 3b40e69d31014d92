#pragma once

// The maker's own lines, the same on every product of the family.
namespace vmui::maker
{
inline constexpr const char* name = "VELMORA";
inline constexpr const char* line = "VELMORA PLUGINS";
inline constexpr const char* tagline = "LOUDNESS, HELD STEADY";
inline constexpr const char* location = "MADE IN THE NIGHT WORKSHOP";
} // namespace vmui::maker
