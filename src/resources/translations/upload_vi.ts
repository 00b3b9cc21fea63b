<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="vi_VN">
<context>
    <name>Nuvexa</name>
    <message><source>Uploading</source><translation>Đang tải lên</translation></message>
    <message><source>The file could not be read.</source><translation>Không thể đọc tệp.</translation></message>
    <message><source>The file changed while it was being uploaded.</source><translation>Tệp đã thay đổi trong khi đang được tải lên.</translation></message>
    <message><source>The file is no longer there.</source><translation>Tệp không còn ở đó nữa.</translation></message>
    <message><source>The folder the file was picked in now leads to another folder.</source><translation>Thư mục nơi tệp được chọn giờ dẫn tới một thư mục khác.</translation></message>
    <message><source>The file is no longer a regular file.</source><translation>Tệp không còn là một tệp thông thường.</translation></message>
    <message><source>not a valid file name</source><translation>không phải tên tệp hợp lệ</translation></message>
    <message><source>Reading %1 items…</source><translation>Đang đọc %1 mục…</translation></message>
    <message><source>Skipped (%1):</source><translation>Đã bỏ qua (%1):</translation></message>
    <message><source>and %1 more</source><translation>và %1 mục khác</translation></message>
</context>
</TS>
