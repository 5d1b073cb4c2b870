// The module's entry points: registration, the class factory and the unload test.
#include "quillora/plugin/quillora_plugin.h"
#include "quillora/quillora.h"

namespace {

atl::Module module;

// Tells a running media player that the set of plug-ins changed.
void AnnouncePluginChange() {
    const UINT message = RegisterWindowMessageW(u"WMPlayer_PluginAddRemove");
    if (message) PostMessageW(HWND_BROADCAST, message, 0, 0);
}

HRESULT UpdateRegistration(BOOL registering) {
    const HRESULT result = module.UpdateRegistryFromResource(IDR_QUILLORA_REGISTRY, registering);
    AnnouncePluginChange();
    return result;
}

} // namespace

extern "C" {

HRESULT DllRegisterServer(void) {
    return UpdateRegistration(TRUE);
}

HRESULT DllUnregisterServer(void) {
    return UpdateRegistration(FALSE);
}

HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (clsid != CLSID_Quillora) return CLASS_E_CLASSNOTAVAILABLE;
    return QuilloraFactory::Create(iid, object);
}

HRESULT DllCanUnloadNow(void) {
    return module.DllCanUnloadNow();
}

} // extern "C"
