#pragma once

class AppPreferences;
class SharedDeviceAccountService;
class ShopContext;

// What the shared device's sign-in page is handed by the shell: the saved
// preferences (the shop's logo), the active shop and the staff accounts of
// this device. All outlive the page.
struct AuthDependencies {
    AppPreferences& preferences;
    ShopContext& shop;
    SharedDeviceAccountService& accounts;
};
