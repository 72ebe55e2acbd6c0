#pragma once

/** The publisher's names and addresses, the one place that holds them: the
    footer links and the menu items that name the publisher read them here,
    and CMakeLists.txt reads publisherName, websiteAddress, email and
    sourceAddress for the plugin formats' vendor data and the Linux package
    (keep each of those on one line as it stands).
*/
namespace PublisherLinks
{
    inline constexpr const char* publisherName = "vorquist";
    inline constexpr const char* websiteName = "vorquist.invalid";
    inline constexpr const char* websiteAddress = "https://vorquist.invalid/";
    inline constexpr const char* socialAccountName = "@vorquist";
    inline constexpr const char* socialAddress = "https://vorquist.invalid/social";
    inline constexpr const char* socialTooltip = "Opens vorquist's social-media page in your default browser.";
    inline constexpr const char* email = "korvid@vorquist.invalid";
    inline constexpr const char* sourceAddress = "https://vorquist.invalid/korvid/source";
}
