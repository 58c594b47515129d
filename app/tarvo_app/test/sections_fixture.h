#pragma once

#include "core/container.h"
#include "people/screens/person_tiles.h"
#include "tarvo_app/person_sections.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tarvo::app::test {

// The section with this id as the composition lists it.
inline person::TarvoSection sectionNamed(const QString& id)
{
    for (const person::TarvoSection& section : personSections()) {
        if (section.id == id)
            return section;
    }
    ADD_FAILURE() << "no section " << id.toStdString();
    return {};
}

// What the person app's scope binds for the sections' pages that join several features: the
// extra tiles of each person's page.
inline std::vector<Override> joiningBindings()
{
    return {people::personTileMakerProvider.overrideWithValue(std::make_shared<people::PersonTileMaker>(personTileMaker()))};
}

} // namespace tarvo::app::test
