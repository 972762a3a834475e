/*
 * Names the first coding tool in a layer header that neither decoding library handles, or null
 * when the layer uses none.
 */
#include "player/media/mpeg4_driver.h"

using nvr::m4v::LayerHeader;
using nvr::m4v::SpriteMode;

const char* mpeg4ToolNoLibraryDecodes(const LayerHeader& layer) {
    // When a layer uses several of these tools, the order of the checks decides which one is
    // named.
    if (layer.sprite == SpriteMode::kStatic) return "static sprites";
    if (layer.sprite == SpriteMode::kReserved) return "an unknown sprite mode";
    if (layer.notEightBit) return "samples of other than 8 bits";
    if (layer.newpred) return "newpred";
    if (layer.reducedResolution) return "reduced resolution pictures";
    if (layer.scalability) return "scalability";
    return nullptr;
}
