# The executive frame, the scheduler executive object and the COM server of Tempora.dll: its
# sources, the four COM entry points (exported undecorated through Tempora.def), the string
# table, and the type library Tempora.tlb compiled from Tempora.idl into bin/ beside the DLL.
# Included by scheduler/CMakeLists.txt after the module is declared; its tests are in
# scheduler/tests/CMakeLists.txt.

target_sources(Tempora_core PRIVATE
  executive/EndExecutiveException.cpp
  executive/Executive.cpp
  executive/WorkerThreadStarter.cpp
  comserver/ComObjectRoot.cpp
  comserver/ComModule.cpp
  comserver/ComRegistration.cpp
  comserver/RegistrationTable.cpp
  comserver/Scheduler_COMObject.cpp
  comserver/SchedulerAggregate.cpp
  comserver/SchedulerClassFactory.cpp
  comserver/SchedulerContained.cpp
  comserver/SchedulerInstance.cpp
)
target_link_libraries(Tempora_core PUBLIC ole32 oleaut32 uuid)
# Only the DLL is a COM server: the entry points and resources are not part of the objects
# that unit tests link.
target_sources(Tempora PRIVATE
  comserver/TemporaExports.cpp
  Tempora.def
  Tempora.rc
)

find_program(TEMPORA_WIDL ${MENDWELL_WIDL} REQUIRED)
set(TEMPORA_TLB ${MENDWELL_BIN_DIR}/Tempora.tlb)
add_custom_command(OUTPUT ${TEMPORA_TLB}
  COMMAND ${TEMPORA_WIDL} ${MENDWELL_WIDL_FLAGS} -I${MENDWELL_WINE_IDL_DIR}
          -t -T ${TEMPORA_TLB} ${CMAKE_CURRENT_SOURCE_DIR}/Tempora.idl
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/Tempora.idl
  COMMENT "Compiling the type library Tempora.tlb"
  VERBATIM)
add_custom_target(Tempora_tlb ALL DEPENDS ${TEMPORA_TLB})
add_dependencies(Tempora Tempora_tlb)
install(FILES ${TEMPORA_TLB} DESTINATION bin COMPONENT runtime)

