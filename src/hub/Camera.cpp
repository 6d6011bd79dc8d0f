/*
 * Builds each new camera's four parameter names from a "##" prefix plus randomIdSuffix().
 */
#include "Camera.h"

#include "EncoderObject.h"

Camera::Camera() {
    name.setName("##namer" + randomIdSuffix());
    focusSource.setName("##focurs" + randomIdSuffix());
    irisSource.setName("##irirs" + randomIdSuffix());
    zoomSource.setName("##rzoom" + randomIdSuffix());
}
