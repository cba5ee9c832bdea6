/*
 * Carries a pin's updates into the module and its status out to the host. ApplyUpdate stores the
 * value before calling OnPinChanged, so the module's handler sees the new state. Init must run
 * first, because the other two methods call through the module pointer it sets.
 */
#include "SEPin.h"

#include <cstring>

#include "SEModule_base.h"
#include "se_protocol.h"

void SEPin::Init(SEModule_base* module, int32_t number, int32_t datatype, void* variable) {
  m_module = module;
  m_index = number;
  m_datatype = datatype;
  m_variable = variable;
  m_status = 0;
}

void SEPin::SendStatus(uint32_t clock, int32_t status) {
  // The clock travels in the address slot, zero-extended on 64-bit targets.
  m_module->HostRequest(ToCode(HostOpcode::PinStatus), m_index, status,
                        reinterpret_cast<void*>(static_cast<uintptr_t>(clock)), 0.0f);
}

void SEPin::ApplyUpdate(int32_t status, int32_t value) {
  m_status = status;
  switch (static_cast<PinDataType>(m_datatype)) {
    case PinDataType::List:
      if (m_variable != nullptr) {
        // Keeps the low 16 bits: 65537 stores 1, 65535 stores -1.
        const int16_t low = static_cast<int16_t>(static_cast<uint16_t>(value));
        std::memcpy(m_variable, &low, sizeof low);
      }
      break;
    case PinDataType::Forwarded:
      m_module->HostRequest(ToCode(HostOpcode::ForwardPinValue), m_index, value, nullptr, 0.0f);
      break;
    case PinDataType::Bool:
      if (m_variable != nullptr) {
        // Compares instead of narrowing, since 256 cut to one byte would read as 0.
        const uint8_t flag = value != 0 ? 1 : 0;
        std::memcpy(m_variable, &flag, sizeof flag);
      }
      break;
    case PinDataType::Int32:
      if (m_variable != nullptr) std::memcpy(m_variable, &value, sizeof value);
      break;
    // Nothing is stored, yet OnPinChanged still runs.
    case PinDataType::Audio:  // the host owns the buffer address
    default:
      break;
  }
  m_module->OnPinChanged(this);
  // Tests the argument, so a status the handler changed meanwhile is also cleared.
  if (status == 1) m_status = 0;  // a status of 1 is seen only during the notification
}
