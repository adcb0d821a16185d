/*
 * Builds the version text in one pass over the form sets, splitting them into runnable and idle
 * names; the idle clause appears only when needed.
 */
#include "scene/version.h"

#include "build_info.h"
#include "scene/forms.h"

std::string versionText(const char* program)
{
    std::string text = std::string(program) + " " + DOTS_VERSION + "\nform sets run here:";
    std::string idle;
    for (const FormSet* set : formSets()) {
        (runsHere(*set) ? text : idle) += std::string(" ") + set->name;
    }
    if (!idle.empty()) {
        text += "; built but not run here:" + idle;
    }
    return text + "; in use: " + formSet().name + "\n";
}
