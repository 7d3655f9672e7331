#pragma once

namespace talvorin::ui {

// The titles of the program's message boxes.
inline constexpr const char* kMessageTitle = "TALVORIN FOR WINDOWS";
inline constexpr const char* kWipeTitle = "TALVORIN DATA WIPE";

}  // namespace talvorin::ui
