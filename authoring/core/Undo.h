#pragma once
// Undo commands, groups and stacks: the part the workspace and its task thread build on. A task's
// changes are collected in one group; the group is open while its task is queued or running and
// is closed (or dropped when it recorded nothing) by the task thread when the task ends. An open
// group is never executed, never made the top of Undo and never deleted by a clean-up or by the
// stack's limit. The commands that restore pixels, settings and metadata derive from
// UndoCommand.
#include <cstdint>
#include <memory>
#include <vector>

#include "base/interfaces/SceneTypeInterface.h"
#include "basic/graphic/BufferPixmap.h"
#include "basic/graphic/Geometry.h"
#include "basic/simple/Buffer.h"
#include "basic/simple/Mutex.h"
#include "basic/simple/Path.h"
#include "basic/simple/String.h"

namespace kuvo {

// Where the commands keep their pixel files (the workspace's temporary folder; the system's
// temporary folder until it is set). Process-wide.
void SetUndoFolder(const URL& folder);
URL GetUndoFolder();

// A command and its inverse are a pair: executing one puts back what the other changed, and
// deleting one deletes the other. A stack's list entry owns its command and that command's
// partner.
class UndoCommand {
public:
    // A closed, executable command; holds a reference on the target when there is one.
    UndoCommand(const String& description, kvISceneType* target);
    // Lets go of the target and deletes the partner.
    virtual ~UndoCommand();
    UndoCommand(const UndoCommand&) = delete;
    UndoCommand& operator=(const UndoCommand&) = delete;

    String GetDescription() const { return description_; }
    uint8_t IsExecutable() const { return executable_; }
    uint8_t IsClosed() const { return closed_; }
    void SetClosed(uint8_t closed) { closed_ = closed; }
    kvISceneType* GetTarget() const { return target_.Get(); }

    // True when the command changes that scene.
    virtual bool AppliesTo(kvISceneType* scene) const;
    // Forgets the scene (every scene when null): the command lets go of its target and can no
    // longer be executed.
    virtual void Detach(kvISceneType* scene);
    virtual bool Execute() = 0;
    // The partner, made now (capturing the state it will put back) when there is none yet; null
    // for a command that cannot be inverted.
    virtual UndoCommand* GetInverse() { return inverse_; }
    // The partner when there is one, without making it.
    UndoCommand* GetLinkedInverse() const { return inverse_; }
    // Milliseconds since 1601 at construction.
    uint64_t GetCreationTime() const { return creationTime_; }

protected:
    // Links the two both ways (the given one may be null: the link is cut on this side).
    void Link(UndoCommand* inverse);
    // Cuts the link both ways without deleting the partner.
    void Unlink();
    // The base step of Detach: the partner is detached too.
    void DetachBase(kvISceneType* scene);

    String description_;
    ComPtr<kvISceneType> target_;
    uint8_t executable_ = 1;
    uint8_t closed_ = 1;
    UndoCommand* inverse_ = nullptr;
    uint64_t creationTime_ = 0;

    friend class UndoGroup;
};

// The commands of one task, executed in the order added. Starts open and not executable.
class UndoGroup : public UndoCommand {
public:
    explicit UndoGroup(const String& description);
    ~UndoGroup() override;
    // Takes ownership of the command; false (the caller keeps it) when the group is closed.
    bool AddCommand(UndoCommand* command);
    size_t GetCommandCount() const { return children_.size(); }
    bool AppliesTo(kvISceneType* scene) const override;
    void Detach(kvISceneType* scene) override;
    bool Execute() override;
    UndoCommand* GetInverse() override;
    UndoCommand* GetCommandAt(size_t index) const {
        return index < children_.size() ? children_[index].get() : nullptr;
    }

private:
    std::vector<std::unique_ptr<UndoCommand>> children_;
};

// A command that keeps pixels in a file of its own in the undo folder: width, height and pixel
// format as 32-bit little-endian values, then the rows from the top, each width x bytes per pixel
// long without padding. The file is named by the creation time in lower-case hexadecimal and
// ".tmp"; the name is reserved by creating the file exclusively, counting up from that time while
// a file of that name exists, so two commands never share a file.
class TempFileCommand : public UndoCommand {
public:
    TempFileCommand(const String& description, kvISceneType* target);
    ~TempFileCommand() override;
    void Detach(kvISceneType* scene) override;
    // The command's file; empty until it was first written.
    const URL& GetFile() const { return file_; }

    // The changed rectangle of two pixmaps of one size, widened by 2 pixels on every side and
    // clipped (right and bottom exclusive); empty when no byte differs, for images of at least
    // 3 x 3 pixels.
    static Rect FindChangedRect(const Pixmap& before, const Pixmap& after);

protected:
    // Writes the pixels of the rectangle (clipped to the pixmap); true only when all was written.
    bool WritePixels(const Pixmap& pixels, const Rect& rect);
    // A new pixmap from the file, or null when it is missing or short.
    std::unique_ptr<BufferPixmap> ReadPixels() const;
    void RemoveOwnFile();
    // Copies the whole of the pixels into the target at the position, clipped to the target.
    static void PastePixels(const Pixmap& pixels, Pixmap& target, const Point& at);

private:
    URL file_;
};

// The index of a scene's source image slot.
enum class SourceSlot : uint32_t {};

// Pixels of an image: a scene's source image, or an image object itself (the displayed image
// for paint strokes). A source is found again through its slot at each use: a scene that was
// swapped out reads its sources back into new image objects, and a command holding the old one
// would restore pixels nobody sees (and keep them in memory past the swap-out).
class SourcePixelsCommand : public TempFileCommand {
public:
    // Saves the pixels as the image's content at the position.
    SourcePixelsCommand(const String& description, kvISceneType* scene, kvIImage* image,
                        const Point& position, const Pixmap* pixels);
    SourcePixelsCommand(const String& description, kvISceneType* scene, SourceSlot slot,
                        const Point& position, const Pixmap* pixels);
    // Saves the part of before that differs from after.
    SourcePixelsCommand(const String& description, kvISceneType* scene, kvIImage* image, const Pixmap* before,
                        const Pixmap* after);
    SourcePixelsCommand(const String& description, kvISceneType* scene, SourceSlot slot, const Pixmap* before,
                        const Pixmap* after);
    ~SourcePixelsCommand() override;
    void Detach(kvISceneType* scene) override;
    bool Execute() override;
    UndoCommand* GetInverse() override;
    Rect GetRect() const { return Rect(position_, size_); }

private:
    void SavePixels(kvIImage* image, const Point& position, const Pixmap* pixels);
    void SaveChange(kvIImage* image, const Pixmap* before, const Pixmap* after);
    // The image the pixels belong to now (null when the slot is empty or the command detached).
    ComPtr<kvIImage> CurrentImage() const;
    // Only one of the two is set.
    ComPtr<kvIImage> image_;
    int64_t slot_ = -1;
    Point position_;
    Size size_;
};

// Pixels of a scene's image of one kind, or its absence.
class KindPixelsCommand : public TempFileCommand {
public:
    // Saves the pixels at the position; null pixels: the scene had no image of the kind.
    KindPixelsCommand(const String& description, kvISceneType* scene, uint32_t kind, const Point& position,
                      const Pixmap* pixels);
    // Saves what the change altered: no before means the kind was new; before without after
    // means the change removed the image, which is saved whole.
    KindPixelsCommand(const String& description, kvISceneType* scene, uint32_t kind, const Pixmap* before,
                      const Pixmap* after);
    bool Execute() override;
    UndoCommand* GetInverse() override;
    Rect GetRect() const { return Rect(position_, size_); }
    uint8_t HasNoImage() const { return noImage_; }

private:
    void SetWasCurrent();

    uint32_t kind_ = 0;
    Point position_;
    Size size_;
    uint8_t noImage_ = 0;
    uint8_t wasCurrent_ = 0;
    uint8_t whole_ = 0;  // the saved pixels are the whole image (before an image was removed)
};

// A scene's setting (plug-in parameter) as it was.
class SettingCommand : public UndoCommand {
public:
    SettingCommand(const String& description, kvISceneType* scene, uint32_t id);
    void Detach(kvISceneType* scene) override;
    bool Execute() override;
    UndoCommand* GetInverse() override;

private:
    uint32_t id_;
    Buffer bytes_;
};

// A scene's metadata property of one key as it was (none when the scene had none).
class MetaDataCommand : public UndoCommand {
public:
    MetaDataCommand(const String& description, kvISceneType* scene, uint32_t key);
    ~MetaDataCommand() override;
    void Detach(kvISceneType* scene) override;
    bool Execute() override;
    UndoCommand* GetInverse() override;

private:
    uint32_t key_;
    ComPtr<kvIProperty> clone_;
};

// Commands oldest first, the last one on top. The stack is guarded by the lock it is given (the
// workspace lock), or by one of its own. Push, Undo and Redo take that lock themselves; the other
// operations are called with it held.
//
// Undo and Redo are the Edit menu's entry: called on the user-interface thread while the task
// thread pushes. They take the command off its list under the lock and make its inverse and
// execute it after the lock (the commands call scenes, and a scene's reload touches the scene
// cache, whose mutex comes before the workspace lock); the caller must not hold the lock. Then
// the pair goes onto the other list under the lock: below what was pushed meanwhile, and on the
// redo list only when nothing was pushed meanwhile (a push empties the redo list). A scene
// detached meanwhile (closed) is detached from the pair too. An Undo or Redo called while another
// one runs does nothing.
class UndoStack {
public:
    explicit UndoStack(uint32_t limit, Mutex* lock = nullptr);
    ~UndoStack();
    UndoStack(const UndoStack&) = delete;
    UndoStack& operator=(const UndoStack&) = delete;

    // Reverts the top command when it is closed, moving it with its inverse to the redo list.
    void Undo();
    // Executes the top redo command, moving the pair back to the undo list.
    void Redo();
    // Takes ownership. Empties the redo list, then keeps at most limit entries by deleting the
    // oldest closed ones: an open group (a task still queued or running) is never evicted.
    void Push(UndoCommand* command);
    Mutex& GetLock() { return *lock_; }
    // Takes the command off the undo list (and its inverse off the redo list) and hands it back
    // to the caller; null when it is not on the list.
    UndoCommand* Remove(UndoCommand* command);
    // Detach every command from the scene (every scene when null) and delete those that are then
    // closed and not executable; open groups stay.
    void RemoveUndoFor(kvISceneType* scene);
    void RemoveRedoFor(kvISceneType* scene);
    // The top command when it is closed, else null.
    UndoCommand* GetTopUndo() const;
    UndoCommand* GetTopRedo() const;
    size_t GetUndoCount() const { return undo_.size(); }
    size_t GetRedoCount() const { return redo_.size(); }
    UndoCommand* GetUndoAt(size_t index) const { return index < undo_.size() ? undo_[index].get() : nullptr; }

private:
    static void RemoveFor(std::vector<std::unique_ptr<UndoCommand>>& list, kvISceneType* scene);
    // A scene detached while an Undo or Redo runs: its command is detached from it on return.
    void NoteDetached(kvISceneType* scene);
    // Takes the entry that left a list for Undo or Redo back, under the lock: inserted below the
    // pushes made since, detached from the scenes detached since; deleted instead (handed to
    // the caller) when it can no longer be executed or, for the redo list, when a push came.
    std::unique_ptr<UndoCommand> Return(std::unique_ptr<UndoCommand> entry, bool toRedo, uint64_t pushes);
    void Evict();

    Mutex ownLock_;
    Mutex* lock_;
    std::vector<std::unique_ptr<UndoCommand>> undo_;
    std::vector<std::unique_ptr<UndoCommand>> redo_;
    uint32_t limit_;
    uint64_t pushCount_ = 0;
    // An Undo or Redo runs its command outside the lock; what happened to the lists meanwhile.
    bool running_ = false;
    bool detachedAll_ = false;
    std::vector<kvISceneType*> detached_;  // no references: only compared
};

}  // namespace kuvo
