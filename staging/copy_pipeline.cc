/*
 * Hands each CopyPipeline call on to one CopyFlow, which is held by shared pointer so that it can
 * outlive the pipeline for as long as another owner remains.
 */
#include "staging/copy_pipeline.h"
#include "platform/copy.h"
#include "platform/errors.h"
#include "platform/process.h"

#include <exception>
#include <utility>

#include "staging/copy_flow.h"

namespace burnstage {

bool LacksRoom(uint32_t code) {
  return code == kErrorDiskFull || code == kErrorTooManyOpenFiles || code == kErrorNotEnoughMemory;
}

CopyPipeline::CopyPipeline(size_t workers, std::unique_ptr<FolderForecast> forecast)
    : flow_(std::make_shared<CopyFlow>(workers, std::move(forecast))) {}

// The count is above zero while an exception unwinds the stack, which tells End apart from a
// normal end of scope.
CopyPipeline::~CopyPipeline() { flow_->End(std::uncaught_exceptions() > 0); }

PlannedFolder* CopyPipeline::Upcoming() { return flow_->Upcoming(); }

void CopyPipeline::BeginFolder(const Text& source, const Text& target, const NameList& names) {
  flow_->BeginFolder(source, target, names);
}

std::optional<uint64_t> CopyPipeline::CheckNext() { return flow_->CheckNext(); }

bool CopyPipeline::NameNext() { return flow_->NameNext(); }

bool CopyPipeline::RunAlone(const std::function<void()>& step) { return flow_->RunAlone(step); }

}  // namespace burnstage
