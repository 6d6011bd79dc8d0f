#pragma once
// One camera's reading at one sampling instant.
#include <cstdint>
#include <string>

struct Sample {
    std::string cameraName;
    float focusMapped = 0;
    float irisMapped = 0;
    float zoomMapped = 0;
    int32_t focusRaw = 0;
    int32_t irisRaw = 0;
    int32_t zoomRaw = 0;
};
