// Production descriptions in the toolbox: vvz make builds one into the
// archive as kProductionMember; vvz production and vvz timeline show the one
// an archive holds (or the built-in one).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "runtime/production.h"

// The description in `file` when it is a production description (a JSON
// object with "parts"), read and checked; nullopt when it is some other
// description. Fails through vvzFail with the file, the JSON path and what
// was expected.
std::optional<ProductionTable> vvzReadProductionFile(const std::string& file);

// The members a production needs: its scenes and its overlays' pictures.
std::vector<std::string> vvzProductionNeeds(const ProductionTable& production);

// The production the open archives hold, else the built-in one; *fromArchive
// says which. Fails through vvzFail when the member is damaged.
ProductionTable vvzOpenProduction(bool* fromArchive);

// The module file of a production beside its archive, or `music` when given.
std::string vvzProductionMusic(const ProductionTable& production, const std::string& archive, const std::string& music);
