// SPDX-License-Identifier: Apache-2.0
// The addresses the share and feedback buttons open in the browser.
//
// The description and the picture address are percent-encoded (UTF-8, every
// byte but the unreserved letters, digits and "-._~"), so that a '#', '&',
// '=', '+' or '%' in a wording or an address stays text and cannot cut the
// address short or add parameters of its own. Addresses are built as growing
// strings, so no wording is too long for them.
#pragma once

#include <string>
#include <string_view>

class CSettingsFile;

namespace ShareLink {

// The share buttons, numbered as the usage report numbers them.
enum class ShareTarget { Weibo = 0, TencentWeibo = 1, QZone = 2, Yurra = 3 };

std::wstring PercentEncode(std::wstring_view strText);

// The share page of target with the description and the picture address;
// empty when config.xml names no host for the service (or, for QZone and
// Yurra, for the site or the forum named in the address).
std::wstring BuildShareAddress(ShareTarget target, const CSettingsFile& settings,
                               std::wstring_view strDesc, std::wstring_view strPicture);

// The forum's new-thread page; empty without a forum host.
std::wstring BuildFeedbackAddress(const CSettingsFile& settings);

// Whether a host is one a deployment configured: named, and no placeholder
// (a name under the reserved ".invalid", which never resolves, as the
// shipped config.xml has until a deployment sets real hosts).
bool IsConfiguredHost(std::wstring_view strHost);
// Whether every host the button's page needs is configured; a button whose
// page would only end on a browser error is not offered.
bool IsShareConfigured(ShareTarget target, const CSettingsFile& settings);
bool IsFeedbackConfigured(const CSettingsFile& settings);

}  // namespace ShareLink
