/*
 * Makes both documents here, where their type is complete; the header only forward-declares it.
 */
#include "wizard/WizardState.h"

#include "xml/XXmlDom.h"

namespace tessel {

WizardState::WizardState()
    : SettingsDocument(MakeRef<TXmlDDocument>()), PayloadDocument(MakeRef<TXmlDDocument>()) {}

WizardState::~WizardState() = default;

}  // namespace tessel
