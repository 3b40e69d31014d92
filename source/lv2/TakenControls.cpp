/*
 * Converts between an array of floats, indexed like the parameter table, and one line of text
 * keyed by parameter id. NaN marks an entry without a value: formatting leaves it out, and parsing
 * starts from an all-NaN array and fills in what it can read. Because ids are written rather than
 * positions, the text does not depend on the table's order.
 */
#include "lv2/TakenControls.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace keldra::lv2
{

TakenValues noneTaken() noexcept
{
    TakenValues values;
    values.fill(std::numeric_limits<float>::quiet_NaN());
    return values;
}

std::string formatTakenControls(const TakenValues& taken)
{
    std::string text;
    const auto& table = vmkd::parameterTable();
    for (size_t i = 0; i < table.size(); ++i)
    {
        if (! std::isfinite(taken[i]))
            continue;
        char number[32];
        // The shortest text that reads back as the same float.
        const auto end = std::to_chars(number, number + sizeof(number), taken[i]).ptr;
        if (! text.empty())
            text += ' ';
        text += table[i].id;
        text += '=';
        text.append(number, end);
    }
    return text;
}

TakenValues parseTakenControls(const std::string& text)
{
    auto taken = noneTaken();
    const auto& table = vmkd::parameterTable();
    const char* position = text.data();
    const char* const end = text.data() + text.size();
    while (position < end)
    {
        const auto find = [](const char* from, const char* to, char c) {
            return static_cast<const char*>(std::memchr(from, c, static_cast<size_t>(to - from)));
        };
        // Two spaces in a row give an empty pair, which has no equals sign and is skipped.
        const char* pairEnd = find(position, end, ' ');
        if (pairEnd == nullptr)
            pairEnd = end;
        const char* equals = find(position, pairEnd, '=');
        if (equals != nullptr)
        {
            const std::string symbol(position, equals);
            float value = 0.0f;
            const auto parsed = std::from_chars(equals + 1, pairEnd, value);
            // The number must reach the end of the pair, so "1.5x" is dropped; from_chars also
            // accepts "inf" and "nan", which isfinite turns away.
            if (parsed.ec == std::errc() && parsed.ptr == pairEnd && std::isfinite(value))
                for (size_t i = 0; i < table.size(); ++i)
                    if (symbol == table[i].id)
                        taken[i] = value;
        }
        position = pairEnd + 1;
    }
    return taken;
}

} // namespace keldra::lv2
