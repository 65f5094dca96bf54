#include "support/utf8.h"

namespace {

bool is_continuation_byte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::size_t utf8_prefix_length(std::string_view text, std::size_t limit) {
    if (text.size() <= limit)
        return text.size();
    // The lead byte of the character the limit falls in, at most three bytes
    // back; a character that does not fit whole starts the cut.
    std::size_t start = limit;
    while (start > 0 && limit - start < 3 && is_continuation_byte(text[start]))
        --start;
    const auto lead = static_cast<unsigned char>(text[start]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    return lead >= 0xC0 && start + length > limit ? start : limit;
}

std::size_t code_point_count(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) {
        if (!is_continuation_byte(c))
            ++count;
    }
    return count;
}

namespace {

struct code_point_range {
    char32_t first, last;
};

// East Asian Wide and Fullwidth blocks as terminals show them, ascending.
constexpr code_point_range WIDE[] = {
    {0x1100, 0x115F},    // Hangul Jamo initial consonants
    {0x231A, 0x231B},    // watch, hourglass
    {0x2329, 0x232A},    // angle brackets
    {0x23E9, 0x23EC},    // emoji media controls
    {0x23F0, 0x23F0},    // alarm clock
    {0x23F3, 0x23F3},    // hourglass with sand
    {0x25FD, 0x25FE},    // medium small squares
    {0x2614, 0x2615},    // umbrella with rain, hot beverage
    {0x2648, 0x2653},    // zodiac signs
    {0x267F, 0x267F},    // wheelchair
    {0x2693, 0x2693},    // anchor
    {0x26A1, 0x26A1},    // high voltage
    {0x26AA, 0x26AB},    // medium circles
    {0x26BD, 0x26BE},    // soccer ball, baseball
    {0x26C4, 0x26C5},    // snowman, sun behind cloud
    {0x26CE, 0x26CE},    // Ophiuchus
    {0x26D4, 0x26D4},    // no entry
    {0x26EA, 0x26EA},    // church
    {0x26F2, 0x26F3},    // fountain, golf
    {0x26F5, 0x26F5},    // sailboat
    {0x26FA, 0x26FA},    // tent
    {0x26FD, 0x26FD},    // fuel pump
    {0x2705, 0x2705},    // check mark button
    {0x270A, 0x270B},    // raised fist and hand
    {0x2728, 0x2728},    // sparkles
    {0x274C, 0x274C},    // cross mark
    {0x274E, 0x274E},    // cross mark button
    {0x2753, 0x2755},    // question and exclamation marks
    {0x2757, 0x2757},    // exclamation mark
    {0x2795, 0x2797},    // plus, minus, divide
    {0x27B0, 0x27B0},    // curly loop
    {0x27BF, 0x27BF},    // double curly loop
    {0x2B1B, 0x2B1C},    // large squares
    {0x2B50, 0x2B50},    // star
    {0x2B55, 0x2B55},    // heavy large circle
    {0x2E80, 0x303E},    // CJK radicals, Kangxi, ideographic description, CJK symbols
    {0x3041, 0x33FF},    // kana, Bopomofo, Hangul compatibility Jamo, CJK compatibility
    {0x3400, 0x4DBF},    // CJK extension A
    {0x4E00, 0x9FFF},    // CJK unified ideographs
    {0xA000, 0xA4CF},    // Yi
    {0xA960, 0xA97F},    // Hangul Jamo extended A
    {0xAC00, 0xD7A3},    // Hangul syllables
    {0xF900, 0xFAFF},    // CJK compatibility ideographs
    {0xFE10, 0xFE19},    // vertical forms
    {0xFE30, 0xFE6F},    // CJK compatibility forms, small form variants
    {0xFF00, 0xFF60},    // fullwidth forms
    {0xFFE0, 0xFFE6},    // fullwidth signs
    {0x16FE0, 0x16FF1},  // ideographic symbols and punctuation
    {0x17000, 0x18D08},  // Tangut, Khitan
    {0x1AFF0, 0x1B2FF},  // kana supplement and extensions, Nushu
    {0x1F004, 0x1F004},  // mahjong tile red dragon
    {0x1F0CF, 0x1F0CF},  // joker
    {0x1F18E, 0x1F18E},  // AB button
    {0x1F191, 0x1F19A},  // squared words
    {0x1F200, 0x1F2FF},  // enclosed ideographic supplement
    {0x1F300, 0x1F320},  // weather, landscapes
    {0x1F32D, 0x1F335},  // food, plants
    {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393},
    {0x1F3A0, 0x1F3CA},                      // activities
    {0x1F3CF, 0x1F3D3}, {0x1F3E0, 0x1F3F0},  // buildings
    {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E},  // sports, skin tones, animals
    {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC},  // people, objects
    {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E},
    {0x1F550, 0x1F567},  // clock faces
    {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596},
    {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F},  // landmarks, faces
    {0x1F680, 0x1F6C5},                      // transport
    {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2},
    {0x1F6D5, 0x1F6D7}, {0x1F6DC, 0x1F6DF},
    {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC},
    {0x1F7E0, 0x1F7EB},                      // coloured circles and squares
    {0x1F7F0, 0x1F7F0}, {0x1F90C, 0x1F93A},  // supplemental symbols and pictographs
    {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF},
    {0x1FA70, 0x1FAFF},  // symbols and pictographs extended A
    {0x20000, 0x2FFFD},  // CJK extensions B to F, compatibility supplement
    {0x30000, 0x3FFFD},  // CJK extensions G and H
};

// Combining marks and zero-width characters of the common scripts, ascending.
constexpr code_point_range ZERO_WIDTH[] = {
    {0x0300, 0x036F},  // combining diacritical marks
    {0x0483, 0x0489},  // Cyrillic
    {0x0591, 0x05BD},  // Hebrew points
    {0x05BF, 0x05BF},   {0x05C1, 0x05C2}, {0x05C4, 0x05C5}, {0x05C7, 0x05C7},
    {0x0610, 0x061A},  // Arabic
    {0x064B, 0x065F},   {0x0670, 0x0670}, {0x06D6, 0x06DC}, {0x06DF, 0x06E4},
    {0x06E7, 0x06E8},   {0x06EA, 0x06ED}, {0x0900, 0x0902},  // Devanagari
    {0x093A, 0x093A},   {0x093C, 0x093C}, {0x0941, 0x0948}, {0x094D, 0x094D},
    {0x0951, 0x0957},   {0x0962, 0x0963}, {0x0E31, 0x0E31},  // Thai
    {0x0E34, 0x0E3A},   {0x0E47, 0x0E4E}, {0x1160, 0x11FF},  // Hangul Jamo vowels and final
                                                             // consonants, joined to the initial
    {0x1AB0, 0x1AFF},                                        // combining diacritical marks extended
    {0x1DC0, 0x1DFF},    // combining diacritical marks supplement
    {0x200B, 0x200F},    // zero-width space, joiners, direction marks
    {0x2060, 0x2064},    // word joiner, invisible operators
    {0x20D0, 0x20FF},    // combining marks for symbols
    {0x302A, 0x302D},    // ideographic tone marks
    {0x3099, 0x309A},    // kana voiced sound marks
    {0xD7B0, 0xD7FF},    // Hangul Jamo extended B
    {0xFE00, 0xFE0F},    // variation selectors
    {0xFE20, 0xFE2F},    // combining half marks
    {0xFEFF, 0xFEFF},    // zero-width no-break space
    {0xE0001, 0xE0001},  // language tag
    {0xE0020, 0xE007F},  // tags
    {0xE0100, 0xE01EF},  // variation selectors supplement
};

template <std::size_t N>
bool in_ranges(char32_t code_point, const code_point_range (&ranges)[N]) {
    std::size_t low = 0;
    std::size_t high = N;
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        if (code_point > ranges[middle].last)
            low = middle + 1;
        else if (code_point < ranges[middle].first)
            high = middle;
        else
            return true;
    }
    return false;
}

}  // namespace

int display_width(char32_t code_point) {
    if (code_point < 0x300)
        return 1;
    if (in_ranges(code_point, ZERO_WIDTH))
        return 0;
    return in_ranges(code_point, WIDE) ? 2 : 1;
}

std::size_t display_width(std::string_view text) {
    std::size_t width = 0;
    for (std::size_t at = 0; at < text.size();) {
        char32_t code_point = 0;
        const std::size_t length = decode_utf8(text, at, &code_point);
        if (length == 0) {
            ++width;
            ++at;
            continue;
        }
        width += static_cast<std::size_t>(display_width(code_point));
        at += length;
    }
    return width;
}

std::size_t code_point_prefix_length(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t seen = 0; at < text.size(); ++at) {
        if (is_continuation_byte(text[at]))
            continue;
        if (seen == count)
            break;
        ++seen;
    }
    return at;
}

std::size_t decode_utf8(std::string_view text, std::size_t at, char32_t* code_point) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;  // the allowed range of the second byte
    if (lead < 0x80) {
        *code_point = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        *code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        *code_point = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;  // no overlong forms
        if (lead == 0xED)
            high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        *code_point = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (at + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char next = byte(at + k);
        const unsigned char min = k == 1 ? low : 0x80;
        const unsigned char max = k == 1 ? high : 0xBF;
        if (next < min || next > max)
            return 0;
        *code_point = (*code_point << 6) | (next & 0x3F);
    }
    return length;
}

void append_utf8(std::string& out, char32_t code_point) {
    const auto put = [&](char32_t bits) { out += static_cast<char>(bits); };
    if (code_point < 0x80) {
        put(code_point);
    } else if (code_point < 0x800) {
        put(0xC0 | (code_point >> 6));
        put(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        put(0xE0 | (code_point >> 12));
        put(0x80 | ((code_point >> 6) & 0x3F));
        put(0x80 | (code_point & 0x3F));
    } else {
        put(0xF0 | (code_point >> 18));
        put(0x80 | ((code_point >> 12) & 0x3F));
        put(0x80 | ((code_point >> 6) & 0x3F));
        put(0x80 | (code_point & 0x3F));
    }
}
