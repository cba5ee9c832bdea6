// One pin of a module instance: ties a pin number to the module variable it
// feeds and carries the pin's side of the conversation with the host.
#pragma once

#include <cstdint>

class SEModule_base;

class SEPin {
 public:
  SEPin() = default;  // unbound; used only after Init
  virtual ~SEPin() = default;

  SEPin(const SEPin&) = delete;
  SEPin& operator=(const SEPin&) = delete;

  // Binds the pin for good and clears its status. variable may be null, in
  // which case updates store nothing.
  void Init(SEModule_base* module, int32_t number, int32_t datatype, void* variable);

  // Tells the host that the pin has `status` from sample clock `clock` on:
  // exactly one PinStatus request; the answer is ignored.
  void SendStatus(uint32_t clock, int32_t status);

  // Applies one pin update: sets the status, stores or forwards the value by
  // data type, notifies the module, then lets a status of 1 fall back to 0.
  void ApplyUpdate(int32_t status, int32_t value);

  int32_t Index() const { return m_index; }
  int32_t Status() const { return m_status; }
  int32_t DataType() const { return m_datatype; }
  void* Variable() const { return m_variable; }
  SEModule_base* Module() const { return m_module; }

 private:
  void* m_variable = nullptr;         // not owned; what lives there depends on m_datatype
  SEModule_base* m_module = nullptr;  // not owned
  int32_t m_index = 0;
  int32_t m_status = 0;
  int32_t m_datatype = -1;  // stores nothing until Init
};
