#pragma once
// Thread: main. The walkthrough shot tools' reading of a planned shot and the
// summaries of a shot they answer with.

#include <cstddef>

#include "director/Shoot.h"
#include "foundation/JsonFwd.h"

namespace brevanto {

// The pending screen shot an element of plan_shots' `shots` stands for, at that
// place (from 0): its "id" when a string that is not empty (else "shot-" and the
// place from 1), its "title" when a string (else "Shot " and the place from 1), its
// "app" when a string, its "actions" when a list of strings only, its "seconds" when
// a number. Every other key is left alone.
ShootShot walkthroughShot(const Json& element, std::size_t index);

// What next_shot shows of the shot to record: id, title, app, actions, seconds
// (null for what is not set).
Json nextShotCard(const ShootShot& shot);
// The shot named: id and title.
Json shotBrief(const ShootShot& shot);
// A row of list_shots: id, title, status, actions, recording and note (null when
// not set).
Json shotListEntry(const ShootShot& shot);

}  // namespace brevanto
