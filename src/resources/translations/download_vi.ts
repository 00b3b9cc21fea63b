<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="vi_VN">
<context>
    <name>Nuvexa</name>
    <message><source>Can not download folder!</source><translation>Không thể tải xuống thư mục!</translation></message>
    <message><source>Downloading</source><translation>Đang tải xuống</translation></message>
    <message><source>The storage host answered with HTTP status %1; nothing was saved.</source><translation>Máy chủ lưu trữ trả về mã HTTP %1; không có gì được lưu.</translation></message>
    <message><source>The download failed.</source><translation>Tải xuống thất bại.</translation></message>
    <message><source>The save folder does not exist.</source><translation>Thư mục lưu không tồn tại.</translation></message>
    <message><source>The save folder now leads to another folder.</source><translation>Thư mục lưu giờ dẫn tới một thư mục khác.</translation></message>
    <message><source>There is not enough space on the disk to save the file.</source><translation>Không đủ dung lượng trên đĩa để lưu tệp.</translation></message>
    <message><source>The file is too large for the save folder's disk.</source><translation>Tệp quá lớn đối với ổ đĩa của thư mục lưu.</translation></message>
    <message><source>The save folder cannot be written to.</source><translation>Không thể ghi vào thư mục lưu.</translation></message>
    <message><source>The partial file is no longer there.</source><translation>Tệp tải dở không còn ở đó nữa.</translation></message>
    <message><source>The partial file was changed by another program.</source><translation>Tệp tải dở đã bị một chương trình khác thay đổi.</translation></message>
    <message><source>Saving the file was not permitted.</source><translation>Không được phép lưu tệp.</translation></message>
    <message><source>The save folder does not accept the file's name.</source><translation>Thư mục lưu không chấp nhận tên của tệp.</translation></message>
    <message><source>The file's name is too long for the save folder.</source><translation>Tên của tệp quá dài đối với thư mục lưu.</translation></message>
    <message><source>The file could not be saved.</source><translation>Không thể lưu tệp.</translation></message>
    <message><source>Waiting</source><translation>Đang chờ</translation></message>
    <message><source>Paused</source><translation>Tạm dừng</translation></message>
    <message><source>Finished</source><translation>Hoàn tất</translation></message>
    <message><source>Timed out</source><translation>Hết thời gian chờ</translation></message>
    <message><source>Connection lost</source><translation>Mất kết nối</translation></message>
    <message><source>Name</source><translation>Tên</translation></message>
    <message><source>Folder</source><translation>Thư mục</translation></message>
    <message><source>State</source><translation>Trạng thái</translation></message>
    <message><source>Progress</source><translation>Tiến độ</translation></message>
    <message><source>Size</source><translation>Kích thước</translation></message>
</context>
</TS>
