// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// An engine and a job that hand every call on to real ones, for tests and benchmarks that watch
// what the program asks of the engine: derive and override the calls to watch.

#include "engine/Engine.h"
#include "engine/MediaWatch.h"

#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

namespace testsupport {

class ForwardingJob : public engine::IDataImageX {
public:
    explicit ForwardingJob(std::shared_ptr<engine::IDataImageX> inner) : m_inner(std::move(inner)) {}
    void put_TestWrite(engine::WordBool on) override { m_inner->put_TestWrite(on); }
    void put_Finalize(engine::WordBool on) override { m_inner->put_Finalize(on); }
    void put_BufferUnderrunProtection(engine::WordBool on) override { m_inner->put_BufferUnderrunProtection(on); }
    void put_ImageID(std::int32_t id) override { m_inner->put_ImageID(id); }
    void put_WriteMode(std::int32_t mode) override { m_inner->put_WriteMode(mode); }
    void put_Verify(engine::WordBool on) override { m_inner->put_Verify(on); }
    void put_ComputeImageDigest(engine::WordBool on) override { m_inner->put_ComputeImageDigest(on); }
    engine::WriteResult get_Result() override { return m_inner->get_Result(); }
    engine::WordBool WriteImage(const QString& path, const std::shared_ptr<engine::IDeviceX>& device) override
    {
        return m_inner->WriteImage(path, device);
    }
    void CancelWrite() override { m_inner->CancelWrite(); }

private:
    std::shared_ptr<engine::IDataImageX> m_inner;
};

// Job: the job type it makes of each of the inner engine's jobs (with makeJob, or from the inner
// job alone); jobs keeps them in order.
template <typename Job = ForwardingJob>
class ForwardingEngine : public engine::IDVDEngineX {
public:
    using MakeJob = std::function<std::shared_ptr<Job>(std::shared_ptr<engine::IDataImageX>)>;
    explicit ForwardingEngine(engine::IDVDEngineX& inner, MakeJob makeJob = {})
        : m_inner(inner), m_makeJob(std::move(makeJob))
    {
    }
    std::vector<std::shared_ptr<Job>> jobs;
    engine::WordBool ScanDevices(engine::WordBool mode) override { return m_inner.ScanDevices(mode); }
    std::int16_t GetDeviceCount() override { return m_inner.GetDeviceCount(); }
    std::shared_ptr<engine::IDeviceX> GetDevice(std::int16_t index) override { return m_inner.GetDevice(index); }
    std::shared_ptr<engine::IDataImageX> CreateDataImage() override
    {
        if constexpr (std::is_constructible_v<Job, std::shared_ptr<engine::IDataImageX>>) {
            if (!m_makeJob) {
                jobs.push_back(std::make_shared<Job>(m_inner.CreateDataImage()));
                return jobs.back();
            }
        }
        jobs.push_back(m_makeJob(m_inner.CreateDataImage()));
        return jobs.back();
    }
    std::unique_ptr<engine::IMediaWatchX> WatchMedia(const std::vector<std::int16_t>& indexes,
                                                     std::function<void(std::int16_t)> changed) override
    {
        return m_inner.WatchMedia(indexes, std::move(changed));
    }
    void setEvents(engine::IEngineEvents* sink) override { m_inner.setEvents(sink); }
    void shutdown() override { m_inner.shutdown(); }

private:
    engine::IDVDEngineX& m_inner;
    MakeJob m_makeJob;
};

} // namespace testsupport
