#pragma once

// Registers the kit's resource bundles (images, main, style sheets, in that order) and
// maps the font family "Microsoft Yahei" to an installed CJK font. Safe to call again.
void initKitResources();
