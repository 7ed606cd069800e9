/*
 * Maps code page numbers to iconv encoding names through one constant table ordered by number. The
 * static_assert checks that order at compile time, because IconvNameForCodePage relies on it for a
 * binary search; an entry added out of order stops the build. Several numbers may share one name.
 */
#include "lib/text/IconvCodePages.h"

#include <algorithm>
#include <iterator>

namespace LibTextConv::Detail {

namespace {

// Sorted by number. 0 and 65001 are converted without iconv; 1200, 1201 and 77000
// never reach the converter.
constexpr IconvCodePage CodePageTable[] = {
    {37, "IBM037"},         {437, "CP437"},         {500, "IBM500"},        {737, "CP737"},
    {775, "CP775"},         {850, "CP850"},         {852, "CP852"},         {855, "CP855"},
    {857, "CP857"},         {860, "CP860"},         {861, "CP861"},         {862, "CP862"},
    {863, "CP863"},         {864, "CP864"},         {865, "CP865"},         {866, "CP866"},
    {869, "CP869"},         {874, "CP874"},         {932, "CP932"},         {936, "CP936"},
    {949, "CP949"},         {950, "CP950"},         {1026, "IBM1026"},      {1047, "IBM1047"},
    {1250, "CP1250"},       {1251, "CP1251"},       {1252, "CP1252"},       {1253, "CP1253"},
    {1254, "CP1254"},       {1255, "CP1255"},       {1256, "CP1256"},       {1257, "CP1257"},
    {1258, "CP1258"},       {1361, "JOHAB"},        {10000, "MACINTOSH"},   {20127, "ASCII"},
    {20866, "KOI8-R"},      {20932, "EUC-JP"},      {21866, "KOI8-U"},      {28591, "ISO-8859-1"},
    {28592, "ISO-8859-2"},  {28593, "ISO-8859-3"},  {28594, "ISO-8859-4"},  {28595, "ISO-8859-5"},
    {28596, "ISO-8859-6"},  {28597, "ISO-8859-7"},  {28598, "ISO-8859-8"},  {28599, "ISO-8859-9"},
    {28603, "ISO-8859-13"}, {28605, "ISO-8859-15"}, {38598, "ISO-8859-8"},  {50220, "ISO-2022-JP"},
    {50221, "ISO-2022-JP"}, {50222, "ISO-2022-JP"}, {50225, "ISO-2022-KR"}, {51932, "EUC-JP"},
    {51936, "EUC-CN"},      {51949, "EUC-KR"},      {54936, "GB18030"},     {65000, "UTF-7"},
};

static_assert(std::is_sorted(std::begin(CodePageTable), std::end(CodePageTable),
                             [](const IconvCodePage& a, const IconvCodePage& b) { return a.number < b.number; }));

}  // namespace

// Exposes the whole table, in number order, as a span without copying it.
std::span<const IconvCodePage> IconvCodePages() { return CodePageTable; }

const char* IconvNameForCodePage(CodePage number) {
    // lower_bound finds the first entry whose number is not below the key, so a hit still needs
    // the equality test: 1252 gives CP1252, while 1259 lands on 1361 and gives null.
    const auto found = std::lower_bound(std::begin(CodePageTable), std::end(CodePageTable), number,
                                        [](const IconvCodePage& entry, CodePage key) { return entry.number < key; });
    // A number past the last entry, such as 65001, ends at the table's end and gives null.
    return found != std::end(CodePageTable) && found->number == number ? found->iconvName : nullptr;
}

}  // namespace LibTextConv::Detail
