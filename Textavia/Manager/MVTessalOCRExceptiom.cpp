/*
 * Maps each failure kind to its word through a switch.
 */
#include "Textavia/Manager/MVTessalOCRExceptiom.h"

namespace textavia {

std::string description(MVTessalOCRExceptiom exception) {
    switch (exception) {
        case MVTessalOCRExceptiom::camera:
            return "camera";
        case MVTessalOCRExceptiom::server:
            return "server";
        case MVTessalOCRExceptiom::connection:
            return "connection";
    }
    // Reached only by a value outside the three cases; gives an empty text.
    return {};
}

}  // namespace textavia
