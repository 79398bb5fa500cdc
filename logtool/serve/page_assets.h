// SPDX-License-Identifier: MIT
// The page's files, built into the program from logtool/serve/page/ (the
// build writes page_assets.cpp), so that what is served is what was built.
#pragma once

#include <span>
#include <string_view>

struct PageAsset {
    std::string_view path; // in a request: "/", "/page.js", "/chart.js", "/page.css"
    const char* type;
    std::string_view body;
};

std::span<const PageAsset> page_assets();
