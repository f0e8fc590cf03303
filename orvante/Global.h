// What the model asks of the application shell: the open project's root node,
// bringing the log window up, the bracket around bulk model changes, and the
// private clipboard format of copied nodes. The shell installs the hooks; the
// headless defaults answer "no project", do nothing, and use a fixed format.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

class TMNode;

namespace Global {

// The open project's root node, nullptr when there is no main window or project.
extern std::function<TMNode*()> GlobalMixtureHook;
TMNode* GlobalMixture();

// Brings the log window to the front.
extern std::function<void()> ReshowLogFormHook;
void ReshowLogForm();

// Bulk model change: the count nests; while it is above zero the model
// windows are not refreshed. When EndGlobalUpdate brings it back to zero and
// cancel is false, RefreshHook refreshes the windows marked meanwhile.
extern std::function<void()> RefreshHook;
void BeginGlobalUpdate();
void EndGlobalUpdate(bool cancel);
int32_t GlobalUpdateCount();

} // namespace Global

namespace MNodeClip {

// Registers the named clipboard format with the platform clipboard and
// returns its identifier; headless: a fixed private identifier.
extern std::function<uint32_t(const std::string& name)> RegisterFormatHook;
// The format "MNode", registered on first use and cached afterwards.
uint32_t MNodeClipboardFormat();

} // namespace MNodeClip
