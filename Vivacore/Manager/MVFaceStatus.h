#pragma once

namespace vivacore {

// The face-position hints of the server's status codes 2 to 7, in code order.
enum class MVFaceStatus {
    alignFace,             // 2
    faceTooSmall,          // 3
    faceTooLarge,          // 4
    faceTooFarFromCenter,  // 5
    tooManyFaces,          // 6
    faceFound,             // 7
};

}  // namespace vivacore
