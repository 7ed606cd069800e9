#pragma once
// Windows code page numbers, which callers of the conversion family use, mapped to
// the names glibc's iconv knows the same encodings by.
#include "lib/text/TextConv.h"

#include <span>

namespace LibTextConv::Detail {

struct IconvCodePage {
    CodePage number;
    const char* iconvName;
};

std::span<const IconvCodePage> IconvCodePages();

// Null for a number outside the table.
const char* IconvNameForCodePage(CodePage number);

}  // namespace LibTextConv::Detail
