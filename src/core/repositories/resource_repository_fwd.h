#pragma once

// The machine and wallet repositories by name, for headers that only hold them.
template <class Kind>
class ResourceRepository;
struct MachineResource;
struct WalletResource;
using POSMachineRepository = ResourceRepository<MachineResource>;
using WalletRepository = ResourceRepository<WalletResource>;
