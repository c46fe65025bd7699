/*
 * Checks that TakesSameArguments accepts a candidate format exactly when it takes the same
 * sequence of arguments as the original, whatever its flags, widths, literal text or spelling. It
 * also checks that FormatArgumentsOf refuses conversions outside the set it supports, and pins the
 * argument string it builds.
 */
#include "common/FormatArguments.h"

#include <gtest/gtest.h>

#include <string>

TEST(FormatArgumentsTest, FormatsTakingTheSameArgumentsMatchWhateverTheirSpelling) {
    const std::pair<const char*, const char*> same[] = {
        {"%d", "%i"},        {"Bis %5d Router", "Max %d routers"}, {"%hd", "%d"},  {"%hhu", "%x"},
        {"100%% %s", "%s"},  {"%-08.3f", "%e"},                    {"%c", "%d"},   {"%*d", "%*i"},
        {"%lu", "%ld"},      {"%Lf", "%Lg"},                       {"no format", ""}, {"%ls", "%ls"}};
    // %hd, %hhu and %c pair with %d or %x because varargs promote their values to int, so the
    // argument passed is the same.
    for (const auto& [candidate, original] : same)
        EXPECT_TRUE(TakesSameArguments(candidate, original)) << candidate << " / " << original;
}

TEST(FormatArgumentsTest, OtherArgumentsOrFormatsWeNeverUseDoNotMatch) {
    const std::pair<const char*, const char*> differ[] = {
        {"%s", "%d"},   {"%ld", "%d"},  {"%d %d", "%d"}, {"", "%d"},      {"%d", ""},       {"%f", "%Lf"},
        {"%*d", "%d"},  {"%s", "%ls"},  {"%p", "%s"},    {"%d%s", "%s%d"}};
    // %f and %Lf differ as double and long double, %*d takes an extra int for the star, and %d%s
    // against %s%d shows that order counts as well as kinds.
    for (const auto& [candidate, original] : differ)
        EXPECT_FALSE(TakesSameArguments(candidate, original)) << candidate << " / " << original;
    // Never a format of ours, whatever the English line takes.
    std::string arguments;
    // Each of these is refused both alone and when compared with itself, so an unsupported
    // conversion never matches even its own spelling.
    for (const char* format : {"%n", "%d%n", "%1$d", "%1000d", "%.1000f", "%", "abc %", "%l", "%q", "%Ld", "%hf",
                               "%lp", "%5%", "%m"}) {
        EXPECT_FALSE(FormatArgumentsOf(format, arguments)) << format;
        EXPECT_FALSE(TakesSameArguments(format, format)) << format;
    }
    ASSERT_TRUE(FormatArgumentsOf("%s: %*.*ld of %lld, %Lf %p", arguments));
    // Each star adds an i before its conversion, and each l modifier stays in front of the
    // conversion's letter, so %*.*ld gives iili and %lld gives lli.
    EXPECT_EQ(arguments, "siililliFp");
}
