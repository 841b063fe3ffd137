#pragma once
#include "content/pagegen/HousePageDesign.hpp"
#include "content/pagegen/PageModel.hpp"

namespace pagepop::platform {

// Folds the house page's net into its model: every face takes its UVs from the panel it
// was cut from, so the colouring of each drawn part lands on the matching part of the model.
class HouseModelBuilder {
public:
    // Material 0 ("Page") shows the print master until a colouring replaces it; material 1
    // ("Lawn") is the base plate's own green.
    [[nodiscard]] static PageModel build(const HousePageDesign& design);
};

}  // namespace pagepop::platform
