// The text that makes the stand-in engine report a file infected; the malware name follows it
// up to the first NUL or the end of the file.
#pragma once

constexpr const char* kStandInMarker = "TVL-STANDIN-INFECTED:";
