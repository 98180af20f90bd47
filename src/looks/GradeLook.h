#pragma once
// Thread: any (pure). A grade drawn on a picture: its baked colour cube, then the
// vignette and the film effects (bloom, colour fringes, grain), each skipped at 0.

#include <cstddef>
#include <memory>

#include "model/looks/Grade.h"
#include "picture/Filters.h"

namespace brevanto {

// The grade's colour stage as an engine cube mapping sRGB-encoded colours.
std::shared_ptr<const picture::ColorCube> gradeColorCube(const Grade& grade, const CubeLUT* lut, const CubeLUT* input);
// How many cubes gradeColorCube has baked in this process.
std::size_t gradeCubeBakes();

// The whole grade at a time in seconds of output time; without a cube the colour
// stage is left out. A neutral grade gives the picture back.
picture::Picture applyGrade(const picture::Picture& picture, const Grade& grade,
                            const std::shared_ptr<const picture::ColorCube>& cube, double seconds);

// Bloom, colour fringes and grain over the extent; amounts above 1 act as 1.
picture::Picture applyFilmEffects(const picture::Picture& picture, const picture::Rect& extent, double grain,
                                  double bloom, double aberration, double seconds);

// The corners darkened by the amount, the middle kept.
picture::Picture applyVignette(const picture::Picture& picture, const picture::Rect& extent, double amount);

}  // namespace brevanto
